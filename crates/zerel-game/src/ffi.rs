//! The exported function table: each entry turns the engine's pointers into
//! slices, runs the game, and turns errors and panics into a status with a
//! message for `last_error`. Used by [`crate::export_game!`].

use core::ffi::c_void;
use std::panic::{AssertUnwindSafe, catch_unwind};

use crate::commands::{QUEUES, drain_into};
use crate::records::*;
use crate::runtime::{Game, Module, ScriptResult};

/// The layout block for module `M`.
pub const fn api_block<M: Module>() -> GameApi {
    GameApi {
        layout: LAYOUT,
        create: create::<M>,
        destroy: destroy::<M>,
        reset: reset::<M>,
        look_settings: look_settings::<M>,
        bind: bind::<M>,
        tick: tick::<M>,
        frame: frame::<M>,
        last_error: last_error::<M>,
        ui: ui::<M>,
        drain_animations: drain_animations::<M>,
        rebind: reset::<M>,
    }
}

fn panic_text(payload: Box<dyn std::any::Any + Send>) -> String {
    if let Some(text) = payload.downcast_ref::<&str>() {
        format!("panicked: {text}")
    } else if let Some(text) = payload.downcast_ref::<String>() {
        format!("panicked: {text}")
    } else {
        "panicked".to_string()
    }
}

/// Runs `f` on the game; 0 on success, else 1 with the message kept.
unsafe fn with_game<M: Module>(
    game: *mut c_void,
    f: impl FnOnce(&mut Game<M>) -> ScriptResult,
) -> i32 {
    if game.is_null() {
        return 1;
    }
    let game = unsafe { &mut *(game as *mut Game<M>) };
    let outcome = catch_unwind(AssertUnwindSafe(|| f(game)));
    let error = match outcome {
        Ok(Ok(())) => return 0,
        Ok(Err(message)) => message,
        Err(payload) => panic_text(payload),
    };
    game.error = error;
    1
}

unsafe fn slice_mut<'a, T>(data: *mut T, count: u64) -> &'a mut [T] {
    if data.is_null() || count == 0 {
        &mut []
    } else {
        unsafe { std::slice::from_raw_parts_mut(data, count as usize) }
    }
}

unsafe fn slice<'a, T>(data: *const T, count: u64) -> &'a [T] {
    if data.is_null() || count == 0 {
        &[]
    } else {
        unsafe { std::slice::from_raw_parts(data, count as usize) }
    }
}

unsafe extern "C" fn create<M: Module>() -> *mut c_void {
    match catch_unwind(|| Box::new(Game::<M>::new())) {
        Ok(game) => Box::into_raw(game) as *mut c_void,
        Err(_) => std::ptr::null_mut(),
    }
}

unsafe extern "C" fn destroy<M: Module>(game: *mut c_void) {
    if !game.is_null() {
        let game = unsafe { Box::from_raw(game as *mut Game<M>) };
        let _ = catch_unwind(AssertUnwindSafe(move || drop(game)));
    }
}

unsafe extern "C" fn reset<M: Module>(game: *mut c_void) -> i32 {
    unsafe {
        with_game::<M>(game, |g| {
            g.reset();
            Ok(())
        })
    }
}

unsafe extern "C" fn look_settings<M: Module>(
    game: *mut c_void,
    settings: *mut LookSettings,
) -> i32 {
    unsafe { with_game::<M>(game, |g| g.module.look_settings(&mut *settings)) }
}

unsafe extern "C" fn bind<M: Module>(
    game: *mut c_void,
    entity: u32,
    name: *const u8,
    length: u64,
) -> i32 {
    unsafe {
        with_game::<M>(game, |g| {
            let bytes = slice(name, length);
            let name =
                std::str::from_utf8(bytes).map_err(|_| "Script name is not UTF-8".to_string())?;
            g.bind(entity, name)
        })
    }
}

unsafe extern "C" fn tick<M: Module>(
    game: *mut c_void,
    states: *mut BodyState,
    count: u64,
    delta: f32,
    time: f64,
    keys: u32,
) -> i32 {
    unsafe {
        with_game::<M>(game, |g| {
            g.tick(slice_mut(states, count), delta, time, keys)
        })
    }
}

unsafe extern "C" fn frame<M: Module>(
    game: *mut c_void,
    states: *mut BodyState,
    count: u64,
    bounds: *mut CollisionBounds,
    bounds_count: u64,
    view: *mut ViewState,
    delta: f32,
    time: f64,
) -> i32 {
    unsafe {
        with_game::<M>(game, |g| {
            g.frame(
                slice_mut(states, count),
                slice(bounds, bounds_count),
                &mut *view,
                delta,
                time,
            )
        })
    }
}

unsafe extern "C" fn last_error<M: Module>(
    game: *mut c_void,
    buffer: *mut u8,
    capacity: u64,
) -> u64 {
    if game.is_null() {
        return 0;
    }
    let game = unsafe { &*(game as *const Game<M>) };
    let bytes = game.error.as_bytes();
    let out = unsafe { slice_mut(buffer, capacity) };
    let n = bytes.len().min(out.len());
    out[..n].copy_from_slice(&bytes[..n]);
    bytes.len() as u64
}

unsafe extern "C" fn ui<M: Module>(
    game: *mut c_void,
    view: *mut ViewState,
    events: *const GameUiEvent,
    event_count: u64,
    header: *mut UiFrameHeader,
    _delta: f32,
    _time: f64,
) -> i32 {
    unsafe {
        with_game::<M>(game, |g| {
            g.module
                .ui(&*view, slice(events, event_count), &mut *header)
        })
    }
}

unsafe extern "C" fn drain_animations<M: Module>(
    _game: *mut c_void,
    out: *mut AnimationCommand,
    capacity: u64,
) -> u64 {
    let out = unsafe { slice_mut(out, capacity) };
    QUEUES.with(|q| drain_into(&mut q.borrow_mut().animations, out)) as u64
}

/// `zerel_game_audio_v1`: only for the record size this SDK was built with.
pub unsafe fn drain_audio<M: Module>(
    record_size: u32,
    _game: *mut c_void,
    out: *mut AudioCommand,
    capacity: u64,
) -> u64 {
    if record_size as usize != size_of::<AudioCommand>() {
        return 0;
    }
    let out = unsafe { slice_mut(out, capacity) };
    QUEUES.with(|q| drain_into(&mut q.borrow_mut().audio, out)) as u64
}

/// `zerel_game_effects_v1`: only for the record size this SDK was built with.
pub unsafe fn drain_effects<M: Module>(
    record_size: u32,
    _game: *mut c_void,
    out: *mut EffectCommand,
    capacity: u64,
) -> u64 {
    if record_size as usize != size_of::<EffectCommand>() {
        return 0;
    }
    let out = unsafe { slice_mut(out, capacity) };
    QUEUES.with(|q| drain_into(&mut q.borrow_mut().effects, out)) as u64
}
