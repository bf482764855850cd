//! A small gameplay library for the host tests: spins and moves bodies.

use zerel_game::{BodyState, Module, ScriptResult, Update, Updater, keys};

#[derive(Default)]
struct Fixture;

impl Module for Fixture {
    fn create_updater(&self, name: &str) -> Result<Box<dyn Updater<Update, BodyState>>, String> {
        match name {
            "Rust.Spin" => Ok(Box::new(Spin)),
            "Rust.Move" => Ok(Box::new(Move)),
            _ => Err(format!("Unknown Rust script '{name}'")),
        }
    }
}

struct Spin;

impl Updater<Update, BodyState> for Spin {
    fn fixed_update(&mut self, input: &Update, body: &mut BodyState) -> ScriptResult {
        body.rotation[1] += 35.0 * input.delta;
        Ok(())
    }
}

struct Move;

impl Updater<Update, BodyState> for Move {
    fn fixed_update(&mut self, input: &Update, body: &mut BodyState) -> ScriptResult {
        if input.held(keys::W) {
            body.position[2] -= 3.5 * input.delta;
        }
        Ok(())
    }
}

zerel_game::export_game!(Fixture);
