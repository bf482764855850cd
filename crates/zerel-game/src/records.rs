//! The records that cross the gameplay boundary, byte for byte as the engine
//! lays them out (little-endian, 4-byte aligned, no padding). A bool is a
//! `u32` holding 0 or 1.

use core::ffi::c_void;

/// The interface version this SDK speaks.
pub const ABI_VERSION: u32 = 7;

/// One entity's state, in scene order. Angles are Euler degrees.
#[repr(C)]
#[derive(Clone, Copy, Debug, Default, PartialEq)]
pub struct BodyState {
    /// Entity id; never change it.
    pub id: u32,
    pub dynamic: u32,
    pub position: [f32; 3],
    pub rotation: [f32; 3],
    /// Each component at least 0.001.
    pub scale: [f32; 3],
    pub velocity: [f32; 3],
}

/// A world-space box of one collidable shape.
#[repr(C)]
#[derive(Clone, Copy, Debug, Default, PartialEq)]
pub struct CollisionBounds {
    pub min: [f32; 3],
    pub max: [f32; 3],
    pub id: u32,
}

#[repr(C)]
#[derive(Clone, Copy, Debug, PartialEq)]
pub struct LookSettings {
    /// Mouse-look sensitivity, 0..=1.
    pub sensitivity: f32,
    /// Pitch limit in radians, 0..=1.45.
    pub max_pitch: f32,
}

impl Default for LookSettings {
    fn default() -> Self {
        LookSettings {
            sensitivity: 0.0025,
            max_pitch: 1.45,
        }
    }
}

/// The last report of the play viewport.
#[repr(C)]
#[derive(Clone, Copy, Debug, Default, PartialEq)]
pub struct ViewportValues {
    pub width: f32,
    pub height: f32,
    pub pixels_per_point: f32,
    pub pointer_x: f32,
    pub pointer_y: f32,
    pub hovered_widget: u32,
    pub pressed_widget: u32,
}

/// The camera, this step's input and the scene; the engine takes back only
/// `position`, `yaw`, `pitch`, `fov` and `active` after a frame. Angles in radians.
#[repr(C)]
#[derive(Clone, Copy, Debug)]
pub struct ViewState {
    pub position: [f32; 3],
    pub yaw: f32,
    pub pitch: f32,
    pub fov: f32,
    /// Legacy key mask of the keys held (see [`crate::keys`]).
    pub keys: u32,
    pub mouse_captured: u32,
    pub look: [f32; 2],
    pub jump_pressed: u32,
    pub active: u32,
    pub keys_pressed: u32,
    pub keys_released: u32,
    pub supported_settings: u32,
    pub render_scale: f32,
    pub samples_per_frame: u32,
    pub switch_bits: u32,
    pub frames_per_second: f32,
    pub frame_interval_ms: f32,
    pub gpu_frame_ms: f32,
    pub viewport: ViewportValues,
    /// Keys held now, one bit per [`crate::Key`].
    pub held: [u32; 4],
    pub pressed: [u32; 4],
    pub released: [u32; 4],
    pub scene_id: u32,
    pub scene_generation: u32,
    pub scene_request: u32,
    pub scene_state: u32,
    pub scene_path_length: u32,
    pub scene_path: [u8; 240],
}

impl Default for ViewState {
    fn default() -> Self {
        ViewState {
            position: [0.0; 3],
            yaw: 0.0,
            pitch: 0.0,
            fov: 75.0,
            keys: 0,
            mouse_captured: 0,
            look: [0.0; 2],
            jump_pressed: 0,
            active: 0,
            keys_pressed: 0,
            keys_released: 0,
            supported_settings: 0,
            render_scale: 0.0,
            samples_per_frame: 0,
            switch_bits: 0,
            frames_per_second: 0.0,
            frame_interval_ms: 0.0,
            gpu_frame_ms: 0.0,
            viewport: ViewportValues::default(),
            held: [0; 4],
            pressed: [0; 4],
            released: [0; 4],
            scene_id: 0,
            scene_generation: 0,
            scene_request: 0,
            scene_state: 0,
            scene_path_length: 0,
            scene_path: [0; 240],
        }
    }
}

#[repr(C)]
#[derive(Clone, Copy, Debug, Default, PartialEq)]
pub struct GraphicsRequest {
    pub sequence: u32,
    pub flags: u32,
    pub render_scale: f32,
    pub samples_per_frame: u32,
    pub settings: u32,
}

/// The game's UI output for one frame; the engine fills the buffer addresses
/// and capacities, the game everything before them.
#[repr(C)]
#[derive(Clone, Copy, Debug, Default)]
pub struct UiFrameHeader {
    pub graphics: GraphicsRequest,
    pub world_paused: u32,
    pub mouse_mode: u32,
    pub input_blocked: u32,
    pub quit: u32,
    pub widget_count: u32,
    pub text_size: u32,
    pub point_count: u32,
    pub dropped_widgets: u32,
    pub dropped_text: u32,
    pub dropped_points: u32,
    pub screen_effect: [f32; 16],
    pub scene_request: u32,
    pub scene_path_offset: u32,
    pub scene_path_length: u32,
    pub widgets: u64,
    pub text: u64,
    pub points: u64,
    pub widget_capacity: u32,
    pub text_capacity: u32,
    pub point_capacity: u32,
    pub reserved: u32,
}

/// One painted element; the painter gives the values their meaning.
#[repr(C)]
#[derive(Clone, Copy, Debug)]
pub struct UiWidget {
    pub id: u32,
    pub kind: u32,
    pub flags: u32,
    pub mode: u32,
    pub position: [f32; 2],
    pub size: [f32; 2],
    pub value: f32,
    pub min: f32,
    pub max: f32,
    pub value4: f32,
    pub colors: [f32; 28],
    pub signed16: [f32; 4],
    pub unit3: [f32; 3],
    pub angles: [f32; 2],
    pub colors2: [f32; 8],
    pub range4: [f32; 4],
    pub signed4: [f32; 4],
    pub signed1: f32,
    pub unit_a: f32,
    pub unit_b: f32,
    pub anchor: u32,
    pub text_offset: u32,
    pub text_length: u32,
    pub image_path_offset: u32,
    pub image_path_length: u32,
    pub first_point: u32,
    pub point_count: u32,
}

impl Default for UiWidget {
    fn default() -> Self {
        UiWidget {
            id: 0,
            kind: 0,
            flags: 0,
            mode: 0,
            position: [0.0; 2],
            size: [0.0; 2],
            value: 0.0,
            min: 0.0,
            max: 0.0,
            value4: 0.0,
            colors: [0.0; 28],
            signed16: [0.0; 4],
            unit3: [0.0; 3],
            angles: [0.0; 2],
            colors2: [0.0; 8],
            range4: [0.0; 4],
            signed4: [0.0; 4],
            signed1: 0.0,
            unit_a: 0.0,
            unit_b: 0.0,
            anchor: 0,
            text_offset: 0,
            text_length: 0,
            image_path_offset: 0,
            image_path_length: 0,
            first_point: 0,
            point_count: 0,
        }
    }
}

#[repr(C)]
#[derive(Clone, Copy, Debug, Default, PartialEq)]
pub struct UiPoint {
    pub x: f32,
    pub y: f32,
}

#[repr(C)]
#[derive(Clone, Copy, Debug, Default, PartialEq)]
pub struct GameUiEvent {
    pub id: u32,
    pub value: f32,
}

/// Bit 0 of `flags` loops, bit 1 plays.
#[repr(C)]
#[derive(Clone, Copy, Debug, Default, PartialEq)]
pub struct AnimationCommand {
    pub entity: u32,
    pub clip: u32,
    pub time: f32,
    pub speed: f32,
    pub flags: u32,
}

/// `kind`: PlaySound 0, StopSounds 1, RestartSceneSounds 2, SetMasterVolume 3.
#[repr(C)]
#[derive(Clone, Copy, Debug, Default, PartialEq)]
pub struct AudioCommand {
    pub kind: u32,
    pub entity: u32,
    pub position: [f32; 3],
    pub volume: f32,
    pub pitch: f32,
}

/// `kind`: Spawn 0, Relocate 1, Stop 2, Kill 3, Clear 4.
#[repr(C)]
#[derive(Clone, Copy, Debug, PartialEq)]
pub struct EffectCommand {
    pub kind: u32,
    pub template: u32,
    pub key: u32,
    pub seed: u32,
    pub entity: u32,
    pub position: [f32; 3],
    pub rotation: [f32; 3],
    pub scale: [f32; 3],
}

impl Default for EffectCommand {
    /// The neutral record: all zero except a scale of 1.
    fn default() -> Self {
        EffectCommand {
            kind: 0,
            template: 0,
            key: 0,
            seed: 0,
            entity: 0,
            position: [0.0; 3],
            rotation: [0.0; 3],
            scale: [1.0; 3],
        }
    }
}

pub type CreateFn = unsafe extern "C" fn() -> *mut c_void;
pub type DestroyFn = unsafe extern "C" fn(*mut c_void);
pub type StatusFn = unsafe extern "C" fn(*mut c_void) -> i32;
pub type LookSettingsFn = unsafe extern "C" fn(*mut c_void, *mut LookSettings) -> i32;
pub type BindFn = unsafe extern "C" fn(*mut c_void, u32, *const u8, u64) -> i32;
pub type TickFn = unsafe extern "C" fn(*mut c_void, *mut BodyState, u64, f32, f64, u32) -> i32;
pub type FrameFn = unsafe extern "C" fn(
    *mut c_void,
    *mut BodyState,
    u64,
    *mut CollisionBounds,
    u64,
    *mut ViewState,
    f32,
    f64,
) -> i32;
pub type LastErrorFn = unsafe extern "C" fn(*mut c_void, *mut u8, u64) -> u64;
pub type UiFn = unsafe extern "C" fn(
    *mut c_void,
    *mut ViewState,
    *const GameUiEvent,
    u64,
    *mut UiFrameHeader,
    f32,
    f64,
) -> i32;
pub type DrainAnimationsFn = unsafe extern "C" fn(*mut c_void, *mut AnimationCommand, u64) -> u64;

/// The layout block `zerel_game_api` returns: eight words the engine compares
/// with its own, then the entry points.
#[repr(C)]
#[derive(Clone, Copy)]
pub struct GameApi {
    /// Interface version, block size, then the sizes of BodyState,
    /// CollisionBounds, ViewState, UiFrameHeader, UiPoint and UiWidget.
    pub layout: [u32; 8],
    pub create: CreateFn,
    pub destroy: DestroyFn,
    pub reset: StatusFn,
    pub look_settings: LookSettingsFn,
    pub bind: BindFn,
    pub tick: TickFn,
    pub frame: FrameFn,
    pub last_error: LastErrorFn,
    pub ui: UiFn,
    pub drain_animations: DrainAnimationsFn,
    pub rebind: StatusFn,
}

/// The eight layout words of this SDK.
pub const LAYOUT: [u32; 8] = [
    ABI_VERSION,
    core::mem::size_of::<GameApi>() as u32,
    core::mem::size_of::<BodyState>() as u32,
    core::mem::size_of::<CollisionBounds>() as u32,
    core::mem::size_of::<ViewState>() as u32,
    core::mem::size_of::<UiFrameHeader>() as u32,
    core::mem::size_of::<UiPoint>() as u32,
    core::mem::size_of::<UiWidget>() as u32,
];

#[cfg(test)]
mod tests {
    use super::*;
    use core::mem::{offset_of, size_of};

    #[test]
    fn layout_words_match_the_engine() {
        assert_eq!(LAYOUT, [7, 120, 56, 28, 420, 176, 8, 300]);
        assert_eq!(size_of::<LookSettings>(), 8);
        assert_eq!(size_of::<GraphicsRequest>(), 20);
        assert_eq!(size_of::<GameUiEvent>(), 8);
        assert_eq!(size_of::<AnimationCommand>(), 20);
        assert_eq!(size_of::<AudioCommand>(), 28);
        assert_eq!(size_of::<EffectCommand>(), 56);
        assert_eq!(size_of::<ViewportValues>(), 28);
    }

    // Each row: (field, actual offset, engine offset).
    fn check(rows: &[(&str, usize, usize)]) {
        for (field, actual, expected) in rows {
            assert_eq!(actual, expected, "offset of {field}");
        }
    }

    #[test]
    fn game_api_offsets() {
        check(&[
            ("create", offset_of!(GameApi, create), 32),
            ("destroy", offset_of!(GameApi, destroy), 40),
            ("reset", offset_of!(GameApi, reset), 48),
            ("look_settings", offset_of!(GameApi, look_settings), 56),
            ("bind", offset_of!(GameApi, bind), 64),
            ("tick", offset_of!(GameApi, tick), 72),
            ("frame", offset_of!(GameApi, frame), 80),
            ("last_error", offset_of!(GameApi, last_error), 88),
            ("ui", offset_of!(GameApi, ui), 96),
            (
                "drain_animations",
                offset_of!(GameApi, drain_animations),
                104,
            ),
            ("rebind", offset_of!(GameApi, rebind), 112),
        ]);
    }

    #[test]
    fn entity_and_command_offsets() {
        check(&[
            ("BodyState.dynamic", offset_of!(BodyState, dynamic), 4),
            ("BodyState.position", offset_of!(BodyState, position), 8),
            ("BodyState.rotation", offset_of!(BodyState, rotation), 20),
            ("BodyState.scale", offset_of!(BodyState, scale), 32),
            ("BodyState.velocity", offset_of!(BodyState, velocity), 44),
            ("CollisionBounds.max", offset_of!(CollisionBounds, max), 12),
            ("CollisionBounds.id", offset_of!(CollisionBounds, id), 24),
            (
                "LookSettings.max_pitch",
                offset_of!(LookSettings, max_pitch),
                4,
            ),
            ("GameUiEvent.value", offset_of!(GameUiEvent, value), 4),
            (
                "AnimationCommand.clip",
                offset_of!(AnimationCommand, clip),
                4,
            ),
            (
                "AnimationCommand.time",
                offset_of!(AnimationCommand, time),
                8,
            ),
            (
                "AnimationCommand.speed",
                offset_of!(AnimationCommand, speed),
                12,
            ),
            (
                "AnimationCommand.flags",
                offset_of!(AnimationCommand, flags),
                16,
            ),
            ("AudioCommand.entity", offset_of!(AudioCommand, entity), 4),
            (
                "AudioCommand.position",
                offset_of!(AudioCommand, position),
                8,
            ),
            ("AudioCommand.volume", offset_of!(AudioCommand, volume), 20),
            ("AudioCommand.pitch", offset_of!(AudioCommand, pitch), 24),
            (
                "EffectCommand.template",
                offset_of!(EffectCommand, template),
                4,
            ),
            ("EffectCommand.key", offset_of!(EffectCommand, key), 8),
            ("EffectCommand.seed", offset_of!(EffectCommand, seed), 12),
            (
                "EffectCommand.entity",
                offset_of!(EffectCommand, entity),
                16,
            ),
            (
                "EffectCommand.position",
                offset_of!(EffectCommand, position),
                20,
            ),
            (
                "EffectCommand.rotation",
                offset_of!(EffectCommand, rotation),
                32,
            ),
            ("EffectCommand.scale", offset_of!(EffectCommand, scale), 44),
        ]);
    }

    #[test]
    fn view_state_offsets() {
        check(&[
            ("yaw", offset_of!(ViewState, yaw), 12),
            ("pitch", offset_of!(ViewState, pitch), 16),
            ("fov", offset_of!(ViewState, fov), 20),
            ("keys", offset_of!(ViewState, keys), 24),
            ("mouse_captured", offset_of!(ViewState, mouse_captured), 28),
            ("look", offset_of!(ViewState, look), 32),
            ("jump_pressed", offset_of!(ViewState, jump_pressed), 40),
            ("active", offset_of!(ViewState, active), 44),
            ("keys_pressed", offset_of!(ViewState, keys_pressed), 48),
            ("keys_released", offset_of!(ViewState, keys_released), 52),
            (
                "supported_settings",
                offset_of!(ViewState, supported_settings),
                56,
            ),
            ("render_scale", offset_of!(ViewState, render_scale), 60),
            (
                "samples_per_frame",
                offset_of!(ViewState, samples_per_frame),
                64,
            ),
            ("switch_bits", offset_of!(ViewState, switch_bits), 68),
            (
                "frames_per_second",
                offset_of!(ViewState, frames_per_second),
                72,
            ),
            (
                "frame_interval_ms",
                offset_of!(ViewState, frame_interval_ms),
                76,
            ),
            ("gpu_frame_ms", offset_of!(ViewState, gpu_frame_ms), 80),
            ("viewport", offset_of!(ViewState, viewport), 84),
            ("held", offset_of!(ViewState, held), 112),
            ("pressed", offset_of!(ViewState, pressed), 128),
            ("released", offset_of!(ViewState, released), 144),
            ("scene_id", offset_of!(ViewState, scene_id), 160),
            (
                "scene_generation",
                offset_of!(ViewState, scene_generation),
                164,
            ),
            ("scene_request", offset_of!(ViewState, scene_request), 168),
            ("scene_state", offset_of!(ViewState, scene_state), 172),
            (
                "scene_path_length",
                offset_of!(ViewState, scene_path_length),
                176,
            ),
            ("scene_path", offset_of!(ViewState, scene_path), 180),
        ]);
    }

    #[test]
    fn ui_offsets() {
        check(&[
            (
                "GraphicsRequest.render_scale",
                offset_of!(GraphicsRequest, render_scale),
                8,
            ),
            (
                "GraphicsRequest.samples_per_frame",
                offset_of!(GraphicsRequest, samples_per_frame),
                12,
            ),
            (
                "GraphicsRequest.settings",
                offset_of!(GraphicsRequest, settings),
                16,
            ),
            ("world_paused", offset_of!(UiFrameHeader, world_paused), 20),
            ("mouse_mode", offset_of!(UiFrameHeader, mouse_mode), 24),
            (
                "input_blocked",
                offset_of!(UiFrameHeader, input_blocked),
                28,
            ),
            ("quit", offset_of!(UiFrameHeader, quit), 32),
            ("widget_count", offset_of!(UiFrameHeader, widget_count), 36),
            ("text_size", offset_of!(UiFrameHeader, text_size), 40),
            ("point_count", offset_of!(UiFrameHeader, point_count), 44),
            (
                "dropped_widgets",
                offset_of!(UiFrameHeader, dropped_widgets),
                48,
            ),
            ("dropped_text", offset_of!(UiFrameHeader, dropped_text), 52),
            (
                "dropped_points",
                offset_of!(UiFrameHeader, dropped_points),
                56,
            ),
            (
                "screen_effect",
                offset_of!(UiFrameHeader, screen_effect),
                60,
            ),
            (
                "scene_request",
                offset_of!(UiFrameHeader, scene_request),
                124,
            ),
            (
                "scene_path_offset",
                offset_of!(UiFrameHeader, scene_path_offset),
                128,
            ),
            (
                "scene_path_length",
                offset_of!(UiFrameHeader, scene_path_length),
                132,
            ),
            ("widgets", offset_of!(UiFrameHeader, widgets), 136),
            ("text", offset_of!(UiFrameHeader, text), 144),
            ("points", offset_of!(UiFrameHeader, points), 152),
            (
                "widget_capacity",
                offset_of!(UiFrameHeader, widget_capacity),
                160,
            ),
            (
                "text_capacity",
                offset_of!(UiFrameHeader, text_capacity),
                164,
            ),
            (
                "point_capacity",
                offset_of!(UiFrameHeader, point_capacity),
                168,
            ),
            ("reserved", offset_of!(UiFrameHeader, reserved), 172),
            ("UiWidget.kind", offset_of!(UiWidget, kind), 4),
            ("UiWidget.flags", offset_of!(UiWidget, flags), 8),
            ("UiWidget.mode", offset_of!(UiWidget, mode), 12),
            ("UiWidget.position", offset_of!(UiWidget, position), 16),
            ("UiWidget.size", offset_of!(UiWidget, size), 24),
            ("UiWidget.value", offset_of!(UiWidget, value), 32),
            ("UiWidget.min", offset_of!(UiWidget, min), 36),
            ("UiWidget.max", offset_of!(UiWidget, max), 40),
            ("UiWidget.value4", offset_of!(UiWidget, value4), 44),
            ("UiWidget.colors", offset_of!(UiWidget, colors), 48),
            ("UiWidget.signed16", offset_of!(UiWidget, signed16), 160),
            ("UiWidget.unit3", offset_of!(UiWidget, unit3), 176),
            ("UiWidget.angles", offset_of!(UiWidget, angles), 188),
            ("UiWidget.colors2", offset_of!(UiWidget, colors2), 196),
            ("UiWidget.range4", offset_of!(UiWidget, range4), 228),
            ("UiWidget.signed4", offset_of!(UiWidget, signed4), 244),
            ("UiWidget.signed1", offset_of!(UiWidget, signed1), 260),
            ("UiWidget.unit_a", offset_of!(UiWidget, unit_a), 264),
            ("UiWidget.unit_b", offset_of!(UiWidget, unit_b), 268),
            ("UiWidget.anchor", offset_of!(UiWidget, anchor), 272),
            (
                "UiWidget.text_offset",
                offset_of!(UiWidget, text_offset),
                276,
            ),
            (
                "UiWidget.text_length",
                offset_of!(UiWidget, text_length),
                280,
            ),
            (
                "UiWidget.image_path_offset",
                offset_of!(UiWidget, image_path_offset),
                284,
            ),
            (
                "UiWidget.image_path_length",
                offset_of!(UiWidget, image_path_length),
                288,
            ),
            (
                "UiWidget.first_point",
                offset_of!(UiWidget, first_point),
                292,
            ),
            (
                "UiWidget.point_count",
                offset_of!(UiWidget, point_count),
                296,
            ),
            ("UiPoint.y", offset_of!(UiPoint, y), 4),
        ]);
    }
}
