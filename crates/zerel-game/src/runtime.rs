//! What gameplay code implements: a [`Module`] that creates per-entity
//! [`Updater`]s by script name and a [`ViewUpdater`] for the camera; and the
//! game instance that drives them for the engine.

use crate::records::{
    BodyState, CollisionBounds, GameUiEvent, LookSettings, UiFrameHeader, ViewState,
};

/// Success, or a message the engine shows as "Rust gameplay: {message}".
pub type ScriptResult = Result<(), String>;

/// The input of one call.
#[derive(Clone, Copy, Debug, Default)]
pub struct Update {
    /// Step length in seconds.
    pub delta: f32,
    /// Play time in seconds.
    pub time: f64,
    /// Legacy key mask of the keys held (see [`crate::keys`]).
    pub keys: u32,
    pub keys_pressed: u32,
    pub keys_released: u32,
    pub mouse_captured: bool,
    pub jump_pressed: bool,
    /// Sum of the look deltas of this step.
    pub look: [f32; 2],
    /// Key sets, one bit per [`crate::Key`].
    pub held: [u32; 4],
    pub pressed: [u32; 4],
    pub released: [u32; 4],
}

impl Update {
    /// Whether every bit of `mask` (a [`crate::keys`] constant) is held.
    pub fn held(&self, mask: u32) -> bool {
        self.keys & mask == mask
    }

    fn from_view(view: &ViewState, delta: f32, time: f64) -> Update {
        Update {
            delta,
            time,
            keys: view.keys,
            keys_pressed: view.keys_pressed,
            keys_released: view.keys_released,
            mouse_captured: view.mouse_captured != 0,
            jump_pressed: view.jump_pressed != 0,
            look: view.look,
            held: view.held,
            pressed: view.pressed,
            released: view.released,
        }
    }
}

/// Per-entity gameplay code. `start` runs before the first update after the
/// entity was bound, `fixed_update` on every fixed tick, `update` on every frame.
pub trait Updater<I, S> {
    fn start(&mut self, _input: &I, _state: &mut S) -> ScriptResult {
        Ok(())
    }
    fn update(&mut self, _input: &I, _state: &mut S) -> ScriptResult {
        Ok(())
    }
    fn fixed_update(&mut self, _input: &I, _state: &mut S) -> ScriptResult {
        Ok(())
    }
}

/// Game-owned camera movement, called once per frame while the view is given to the game.
pub trait ViewUpdater {
    fn update(&mut self, input: &Update, world: &[CollisionBounds], view: &mut ViewState);
}

/// A gameplay library's root: created once when the engine loads the library.
pub trait Module: Default + 'static {
    /// The updater for an entity whose script is `name`; an error refuses the binding.
    fn create_updater(&self, name: &str) -> Result<Box<dyn Updater<Update, BodyState>>, String>;

    /// The camera controller; none leaves the camera to the engine.
    fn create_view(&self) -> Option<Box<dyn ViewUpdater>> {
        None
    }

    /// May change the prefilled defaults.
    fn look_settings(&self, _settings: &mut LookSettings) -> ScriptResult {
        Ok(())
    }

    /// Fills the UI frame: the switches at the start of `header` and the
    /// widgets, text and points in the buffers it points to.
    fn ui(
        &mut self,
        _view: &ViewState,
        _events: &[GameUiEvent],
        _header: &mut UiFrameHeader,
    ) -> ScriptResult {
        Ok(())
    }
}

struct Binding {
    entity: u32,
    updater: Box<dyn Updater<Update, BodyState>>,
    started: bool,
}

/// The instance behind the engine's opaque game pointer.
pub(crate) struct Game<M: Module> {
    pub module: M,
    bindings: Vec<Binding>,
    view: Option<Box<dyn ViewUpdater>>,
    pub error: String,
}

enum Hook {
    Fixed,
    Frame,
}

impl<M: Module> Game<M> {
    pub fn new() -> Self {
        let module = M::default();
        let view = module.create_view();
        Game {
            module,
            bindings: Vec::new(),
            view,
            error: String::new(),
        }
    }

    /// Drops every binding and starts the camera controller afresh.
    pub fn reset(&mut self) {
        self.bindings.clear();
        self.view = self.module.create_view();
    }

    pub fn bind(&mut self, entity: u32, name: &str) -> ScriptResult {
        let updater = self.module.create_updater(name)?;
        self.bindings.push(Binding {
            entity,
            updater,
            started: false,
        });
        Ok(())
    }

    fn run(&mut self, hook: Hook, input: &Update, states: &mut [BodyState]) -> ScriptResult {
        // Bindings are made in scene order, so each search starts where the
        // previous one matched: one pass over the states instead of one per binding.
        let count = states.len();
        let mut cursor = 0;
        for binding in &mut self.bindings {
            // A binding whose entity is not in this scene is left alone.
            let Some(index) = (0..count)
                .map(|k| (cursor + k) % count)
                .find(|&i| states[i].id == binding.entity)
            else {
                continue;
            };
            cursor = index + 1;
            let state = &mut states[index];
            if !binding.started {
                binding.updater.start(input, state)?;
                binding.started = true;
            }
            match hook {
                Hook::Fixed => binding.updater.fixed_update(input, state)?,
                Hook::Frame => binding.updater.update(input, state)?,
            }
        }
        Ok(())
    }

    pub fn tick(
        &mut self,
        states: &mut [BodyState],
        delta: f32,
        time: f64,
        keys: u32,
    ) -> ScriptResult {
        let input = Update {
            delta,
            time,
            keys,
            ..Update::default()
        };
        self.run(Hook::Fixed, &input, states)
    }

    pub fn frame(
        &mut self,
        states: &mut [BodyState],
        world: &[CollisionBounds],
        view: &mut ViewState,
        delta: f32,
        time: f64,
    ) -> ScriptResult {
        let input = Update::from_view(view, delta, time);
        self.run(Hook::Frame, &input, states)?;
        if let Some(controller) = &mut self.view {
            controller.update(&input, world, view);
        }
        Ok(())
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[derive(Default)]
    struct Stepper;

    struct Count;

    impl Updater<Update, BodyState> for Count {
        fn fixed_update(&mut self, _input: &Update, state: &mut BodyState) -> ScriptResult {
            state.position[0] += 1.0;
            Ok(())
        }
    }

    impl Module for Stepper {
        fn create_updater(
            &self,
            _name: &str,
        ) -> Result<Box<dyn Updater<Update, BodyState>>, String> {
            Ok(Box::new(Count))
        }
    }

    fn body(id: u32) -> BodyState {
        BodyState {
            id,
            ..BodyState::default()
        }
    }

    #[test]
    fn every_binding_finds_its_entity_in_any_order() {
        let mut game = Game::<Stepper>::new();
        for id in [3, 1, 2, 9] {
            game.bind(id, "Count").unwrap();
        }
        // The states come in another order, and entity 9 is not in this scene.
        let mut states = vec![body(1), body(2), body(3), body(4)];
        game.tick(&mut states, 0.1, 0.0, 0).unwrap();
        let moved: Vec<f32> = states.iter().map(|s| s.position[0]).collect();
        assert_eq!(moved, vec![1.0, 1.0, 1.0, 0.0]);
        game.tick(&mut [], 0.1, 0.0, 0).unwrap();
    }
}
