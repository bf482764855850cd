//! The zerel gameplay SDK. A gameplay library implements [`Module`], which
//! creates one [`Updater`] per scripted entity and optionally a
//! [`ViewUpdater`] for the camera, and exports it with [`export_game!`].
//! The engine then calls the library through the function table of
//! [`GameApi`], interface version [`ABI_VERSION`].

mod commands;
#[doc(hidden)]
pub mod ffi;
pub mod keys;
mod records;
mod runtime;

pub use commands::{play_animation, queue_audio, queue_effect};
pub use keys::Key;
pub use records::*;
pub use runtime::{Module, ScriptResult, Update, Updater, ViewUpdater};

/// Exports `$module` (a `Module` that is `Default`) as the library's gameplay
/// entry point `zerel_game_api`, with the audio and effect drains.
#[macro_export]
macro_rules! export_game {
    ($module:ty) => {
        static ZEREL_GAME_API: $crate::GameApi = $crate::ffi::api_block::<$module>();

        #[unsafe(no_mangle)]
        pub extern "C" fn zerel_game_api(version: u32) -> *const $crate::GameApi {
            if version == $crate::ABI_VERSION {
                &ZEREL_GAME_API
            } else {
                ::core::ptr::null()
            }
        }

        #[unsafe(no_mangle)]
        pub unsafe extern "C" fn zerel_game_audio_v1(
            record_size: u32,
            game: *mut ::core::ffi::c_void,
            out: *mut $crate::AudioCommand,
            capacity: u64,
        ) -> u64 {
            unsafe { $crate::ffi::drain_audio::<$module>(record_size, game, out, capacity) }
        }

        #[unsafe(no_mangle)]
        pub unsafe extern "C" fn zerel_game_effects_v1(
            record_size: u32,
            game: *mut ::core::ffi::c_void,
            out: *mut $crate::EffectCommand,
            capacity: u64,
        ) -> u64 {
            unsafe { $crate::ffi::drain_effects::<$module>(record_size, game, out, capacity) }
        }
    };
}
