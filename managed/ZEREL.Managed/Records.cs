// The records that cross the gameplay boundary, byte for byte as the engine
// lays them out (little-endian, 4-byte aligned, no padding); a bool is a uint
// holding 0 or 1. Never reorder a field: the layouts are an ABI.
using System.Numerics;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace ZEREL.Managed;

/// <summary>One entity's state, in scene order. Angles are Euler degrees.</summary>
[StructLayout(LayoutKind.Sequential, Pack = 4)]
public struct BodyState
{
    public uint Id;
    public uint Dynamic;
    public Vector3 Position;
    public Vector3 Rotation;
    /// <summary>Each component at least 0.001.</summary>
    public Vector3 Scale;
    public Vector3 Velocity;
}

/// <summary>A world-space box of one collidable shape.</summary>
[StructLayout(LayoutKind.Sequential, Pack = 4)]
public struct CollisionBounds
{
    public Vector3 Min;
    public Vector3 Max;
    public uint Id;
}

[StructLayout(LayoutKind.Sequential, Pack = 4)]
public struct LookSettings
{
    /// <summary>Mouse-look sensitivity, 0..=1.</summary>
    public float Sensitivity;
    /// <summary>Pitch limit in radians, 0..=1.45.</summary>
    public float MaxPitch;
}

/// <summary>The last report of the play viewport.</summary>
[StructLayout(LayoutKind.Sequential, Pack = 4)]
public struct ViewportValues
{
    public float Width;
    public float Height;
    public float PixelsPerPoint;
    public float PointerX;
    public float PointerY;
    public uint HoveredWidget;
    public uint PressedWidget;
}

[InlineArray(4)]
public struct KeySet
{
    uint word;
}

[InlineArray(240)]
public struct ScenePathBytes
{
    byte first;
}

/// <summary>
/// The camera, this step's input and the scene; after a frame the engine takes
/// back only Position, Yaw, Pitch, Fov and Active. Angles in radians.
/// </summary>
[StructLayout(LayoutKind.Sequential, Pack = 4)]
public struct ViewState
{
    public Vector3 Position;
    public float Yaw;
    public float Pitch;
    public float Fov;
    public Keys Keys;
    public uint MouseCaptured;
    public Vector2 Look;
    public uint JumpPressed;
    public uint Active;
    public Keys KeysPressed;
    public Keys KeysReleased;
    public uint SupportedSettings;
    public float RenderScale;
    public uint SamplesPerFrame;
    public uint SwitchBits;
    public float FramesPerSecond;
    public float FrameIntervalMs;
    public float GpuFrameMs;
    public ViewportValues Viewport;
    public KeySet Held;
    public KeySet Pressed;
    public KeySet Released;
    public uint SceneId;
    public uint SceneGeneration;
    public uint SceneRequest;
    public uint SceneState;
    public uint ScenePathLength;
    public ScenePathBytes ScenePath;
}

[StructLayout(LayoutKind.Sequential, Pack = 4)]
public struct GraphicsRequest
{
    public uint Sequence;
    public uint Flags;
    public float RenderScale;
    public uint SamplesPerFrame;
    public uint Settings;
}

[InlineArray(16)]
public struct ScreenEffect
{
    float first;
}

/// <summary>The game's UI frame: switches, counts, and pointers to the engine's buffers.</summary>
[StructLayout(LayoutKind.Sequential, Pack = 4)]
public struct UiFrameHeader
{
    public GraphicsRequest Graphics;
    public uint WorldPaused;
    public uint MouseMode;
    public uint InputBlocked;
    public uint Quit;
    public uint WidgetCount;
    public uint TextSize;
    public uint PointCount;
    public uint DroppedWidgets;
    public uint DroppedText;
    public uint DroppedPoints;
    public ScreenEffect ScreenEffect;
    public uint SceneRequest;
    public uint ScenePathOffset;
    public uint ScenePathLength;
    public ulong Widgets;
    public ulong Text;
    public ulong Points;
    public uint WidgetCapacity;
    public uint TextCapacity;
    public uint PointCapacity;
    public uint Reserved;
}

[StructLayout(LayoutKind.Sequential, Pack = 4)]
public struct GameUiEvent
{
    public uint Id;
    public float Value;
}

[StructLayout(LayoutKind.Sequential, Pack = 4)]
public struct AnimationCommand
{
    public uint Entity;
    public uint Clip;
    public float Time;
    public float Speed;
    /// <summary>Bit 0 looping, bit 1 playing.</summary>
    public uint Flags;
}

[StructLayout(LayoutKind.Sequential, Pack = 4)]
public struct EffectCommand
{
    public uint Kind;
    public uint TemplateId;
    public uint Key;
    public uint Seed;
    public uint Entity;
    public Vector3 Position;
    public Vector3 Rotation;
    public Vector3 Scale;
}

/// <summary>The legacy key mask: one bit per key.</summary>
[Flags]
public enum Keys : uint
{
    None = 0,
    W = 1u << 0,
    A = 1u << 1,
    S = 1u << 2,
    D = 1u << 3,
    Space = 1u << 4,
    Shift = 1u << 5,
    Ctrl = 1u << 6,
    Alt = 1u << 7,
    E = 1u << 8,
    R = 1u << 9,
    F = 1u << 10,
    Q = 1u << 11,
    C = 1u << 12,
    V = 1u << 13,
    X = 1u << 14,
    Z = 1u << 15,
    Escape = 1u << 16,
    Enter = 1u << 17,
    Tab = 1u << 18,
    Up = 1u << 19,
    Down = 1u << 20,
    Left = 1u << 21,
    Right = 1u << 22,
    Num1 = 1u << 23,
    Num2 = 1u << 24,
    Num3 = 1u << 25,
    Num4 = 1u << 26,
    Num5 = 1u << 27,
    MouseLeft = 1u << 28,
    MouseRight = 1u << 29,
    MouseMiddle = 1u << 30,
}

/// <summary>The input of one call.</summary>
public readonly struct Update
{
    /// <summary>Step length in seconds.</summary>
    public float Delta { get; init; }
    /// <summary>Play time in seconds.</summary>
    public double Time { get; init; }
    public Keys Keys { get; init; }
    public Keys KeysPressed { get; init; }
    public Keys KeysReleased { get; init; }
    public bool MouseCaptured { get; init; }
    public bool JumpPressed { get; init; }
    public Vector2 Look { get; init; }
}

/// <summary>Read access to a value for the length of one call.</summary>
public readonly ref struct Read<T>
{
    readonly ref readonly T value;
    public Read(ref readonly T value) => this.value = ref value;
    public ref readonly T Value => ref value;
}

/// <summary>Write access to a value for the length of one call.</summary>
public readonly ref struct Write<T>
{
    readonly ref T value;
    public Write(ref T value) => this.value = ref value;
    public ref T Value => ref value;
}

static class RecordSizes
{
    // The sizes the engine's layout block names; checked once when the bridge loads.
    internal static bool Match() =>
        Unsafe.SizeOf<BodyState>() == 56 && Unsafe.SizeOf<CollisionBounds>() == 28 &&
        Unsafe.SizeOf<ViewState>() == 420 && Unsafe.SizeOf<UiFrameHeader>() == 176 &&
        Unsafe.SizeOf<AnimationCommand>() == 20 && Unsafe.SizeOf<EffectCommand>() == 56 &&
        Unsafe.SizeOf<LookSettings>() == 8 && Unsafe.SizeOf<GameUiEvent>() == 8;
}
