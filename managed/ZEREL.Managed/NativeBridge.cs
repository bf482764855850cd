// The engine's entry points into .NET: static methods callable from unmanaged
// code, resolved one by one through hostfxr. Every method returns a status
// (0 on success); the message of a failure is read with GetError.
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Runtime.Loader;
using System.Text;

namespace ZEREL.Managed;

public static unsafe class NativeBridge
{
    const int AbiVersion = 7;

    sealed class Binding
    {
        public required uint Entity;
        public required Updater<Update, BodyState> Updater;
        public bool Started;
    }

    static AssemblyLoadContext? context;
    static readonly Dictionary<string, Type> updaterTypes = new(StringComparer.Ordinal);
    static readonly List<IEntityUpdaters> registries = new();
    static Type? viewType;
    static ViewUpdater? view;
    static ILookSettings? look;
    static IGameUi? ui;
    static readonly List<Binding> bindings = new();
    static string error = "";

    static int Fail(Exception exception)
    {
        error = exception is GameplayException ? exception.Message : exception.ToString();
        return 1;
    }

    sealed class GameplayException(string message) : Exception(message);

    /// <summary>
    /// The game's assemblies, unloadable for a reload. The game's reference to
    /// ZEREL.Managed resolves to this bridge, so its types are the bridge's own.
    /// </summary>
    sealed class GameLoadContext(string path) : AssemblyLoadContext("zerel-gameplay", isCollectible: true)
    {
        readonly AssemblyDependencyResolver resolver = new(path);

        protected override Assembly? Load(AssemblyName name)
        {
            if (name.Name == typeof(NativeBridge).Assembly.GetName().Name)
            {
                return typeof(NativeBridge).Assembly;
            }
            string? file = resolver.ResolveAssemblyToPath(name);
            return file is null ? null : LoadFromAssemblyPath(file);
        }
    }

    /// <summary>Loads the game assembly anew in a context of its own; the previous one is unloaded.</summary>
    [UnmanagedCallersOnly]
    public static int Load(byte* path, uint length)
    {
        try
        {
            if (!RecordSizes.Match())
            {
                throw new GameplayException("ZEREL.Managed record layouts differ from the engine's");
            }
            string file = Encoding.UTF8.GetString(path, (int)length);
            bindings.Clear();
            updaterTypes.Clear();
            registries.Clear();
            view = null;
            viewType = null;
            look = null;
            ui = null;
            context?.Unload();
            context = new GameLoadContext(file);
            Assembly assembly = context.LoadFromAssemblyPath(file);
            foreach (Type type in assembly.GetTypes())
            {
                if (type.IsAbstract || type.IsGenericTypeDefinition || type.IsNested)
                {
                    continue;
                }
                if (typeof(Updater<Update, BodyState>).IsAssignableFrom(type))
                {
                    updaterTypes[type.FullName!] = type;
                }
                if (typeof(IEntityUpdaters).IsAssignableFrom(type))
                {
                    registries.Add((IEntityUpdaters)Activator.CreateInstance(type)!);
                }
                if (typeof(ViewUpdater).IsAssignableFrom(type))
                {
                    viewType = type;
                }
                if (typeof(ILookSettings).IsAssignableFrom(type))
                {
                    look = (ILookSettings)Activator.CreateInstance(type)!;
                }
                if (typeof(IGameUi).IsAssignableFrom(type))
                {
                    ui = (IGameUi)Activator.CreateInstance(type)!;
                }
            }
            view = CreateView();
            return 0;
        }
        catch (Exception exception)
        {
            return Fail(exception);
        }
    }

    static ViewUpdater? CreateView() => viewType is null ? null : (ViewUpdater)Activator.CreateInstance(viewType)!;

    [UnmanagedCallersOnly]
    public static int GetAbiVersion() => AbiVersion;

    [UnmanagedCallersOnly]
    public static int Bind(uint entity, byte* name, uint length)
    {
        try
        {
            string script = Encoding.UTF8.GetString(name, (int)length);
            Updater<Update, BodyState>? updater = null;
            if (updaterTypes.TryGetValue(script, out Type? type))
            {
                updater = (Updater<Update, BodyState>)Activator.CreateInstance(type)!;
            }
            foreach (IEntityUpdaters registry in registries)
            {
                updater ??= registry.Create(script);
            }
            if (updater is null)
            {
                throw new GameplayException($"Unknown C# script '{script}'");
            }
            bindings.Add(new Binding { Entity = entity, Updater = updater });
            return 0;
        }
        catch (Exception exception)
        {
            return Fail(exception);
        }
    }

    static void Run(bool fixedTick, in Update input, Span<BodyState> states)
    {
        foreach (Binding binding in bindings)
        {
            for (int i = 0; i < states.Length; i++)
            {
                if (states[i].Id != binding.Entity)
                {
                    continue;
                }
                var read = new Read<Update>(in input);
                var write = new Write<BodyState>(ref states[i]);
                if (!binding.Started)
                {
                    binding.Updater.Start(read, write);
                    binding.Started = true;
                }
                if (fixedTick)
                {
                    binding.Updater.FixedUpdate(read, write);
                }
                else
                {
                    binding.Updater.Update(read, write);
                }
                break;
            }
        }
    }

    [UnmanagedCallersOnly]
    public static int Tick(BodyState* states, uint count, float step, double time, uint keys)
    {
        try
        {
            var input = new Update { Delta = step, Time = time, Keys = (Keys)keys };
            Run(true, input, new Span<BodyState>(states, (int)count));
            return 0;
        }
        catch (Exception exception)
        {
            return Fail(exception);
        }
    }

    [UnmanagedCallersOnly]
    public static int Frame(BodyState* states, uint count, CollisionBounds* bounds, uint boundCount, ViewState* viewState,
                            float step, double time)
    {
        try
        {
            ref ViewState current = ref Unsafe.AsRef<ViewState>(viewState);
            var input = new Update
            {
                Delta = step, Time = time, Keys = current.Keys, KeysPressed = current.KeysPressed,
                KeysReleased = current.KeysReleased, MouseCaptured = current.MouseCaptured != 0,
                JumpPressed = current.JumpPressed != 0, Look = current.Look,
            };
            Run(false, input, new Span<BodyState>(states, (int)count));
            view?.Update(new Read<Update>(in input), new ReadOnlySpan<CollisionBounds>(bounds, (int)boundCount),
                         new Write<ViewState>(ref current));
            return 0;
        }
        catch (Exception exception)
        {
            return Fail(exception);
        }
    }

    /// <summary>Drops every binding and starts the camera controller afresh.</summary>
    [UnmanagedCallersOnly]
    public static int Reset()
    {
        bindings.Clear();
        view = CreateView();
        Commands.Animations.Clear();
        Commands.Effects.Clear();
        return 0;
    }

    /// <summary>Drops every binding before the bind pass after a scene switch; the camera keeps its state.</summary>
    [UnmanagedCallersOnly]
    public static int Rebind()
    {
        bindings.Clear();
        return 0;
    }

    [UnmanagedCallersOnly]
    public static int GetLookSettings(LookSettings* settings)
    {
        try
        {
            look?.Adjust(ref Unsafe.AsRef<LookSettings>(settings));
            return 0;
        }
        catch (Exception exception)
        {
            return Fail(exception);
        }
    }

    /// <summary>Copies the last error's UTF-8 bytes; returns their full length.</summary>
    [UnmanagedCallersOnly]
    public static int GetError(byte* buffer, int capacity)
    {
        byte[] bytes = Encoding.UTF8.GetBytes(error);
        new ReadOnlySpan<byte>(bytes, 0, Math.Min(bytes.Length, capacity)).CopyTo(new Span<byte>(buffer, capacity));
        return bytes.Length;
    }

    [UnmanagedCallersOnly]
    public static int Ui(ViewState* viewState, GameUiEvent* events, uint eventCount, UiFrameHeader* header, float step,
                         double uiTime)
    {
        try
        {
            ui?.Ui(in Unsafe.AsRef<ViewState>(viewState), new ReadOnlySpan<GameUiEvent>(events, (int)eventCount),
                   ref Unsafe.AsRef<UiFrameHeader>(header));
            return 0;
        }
        catch (Exception exception)
        {
            return Fail(exception);
        }
    }

    [UnmanagedCallersOnly]
    public static int DrainEffects(uint recordSize, EffectCommand* output, int capacity) =>
        recordSize != (uint)sizeof(EffectCommand) ? -1
            : Commands.Drain(Commands.Effects, new Span<EffectCommand>(output, capacity));

    [UnmanagedCallersOnly]
    public static int DrainAnimations(uint recordSize, AnimationCommand* output, int capacity) =>
        recordSize != (uint)sizeof(AnimationCommand) ? -1
            : Commands.Drain(Commands.Animations, new Span<AnimationCommand>(output, capacity));
}
