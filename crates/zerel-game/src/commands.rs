//! Commands gameplay code leaves for the engine during a call; the engine
//! drains them after each step. Gameplay runs on one thread, so the queues
//! are per thread.

use std::cell::RefCell;

use crate::records::{AnimationCommand, AudioCommand, EffectCommand};

#[derive(Default)]
pub(crate) struct CommandQueues {
    pub animations: Vec<AnimationCommand>,
    pub audio: Vec<AudioCommand>,
    pub effects: Vec<EffectCommand>,
}

thread_local! {
    pub(crate) static QUEUES: RefCell<CommandQueues> = RefCell::new(CommandQueues::default());
}

/// Sets an entity's animation state (clip, time, speed, flags) after this step.
pub fn play_animation(command: AnimationCommand) {
    QUEUES.with(|q| q.borrow_mut().animations.push(command));
}

/// Plays or stops a sound, restarts the scene's sounds or sets the master volume.
pub fn queue_audio(command: AudioCommand) {
    QUEUES.with(|q| q.borrow_mut().audio.push(command));
}

/// Spawns, relocates, stops, kills or clears particle effects.
pub fn queue_effect(command: EffectCommand) {
    QUEUES.with(|q| q.borrow_mut().effects.push(command));
}

/// Moves up to `capacity` of the oldest records into `out`; returns how many.
pub(crate) fn drain_into<T: Copy>(queue: &mut Vec<T>, out: &mut [T]) -> usize {
    let n = queue.len().min(out.len());
    out[..n].copy_from_slice(&queue[..n]);
    queue.drain(..n);
    n
}
