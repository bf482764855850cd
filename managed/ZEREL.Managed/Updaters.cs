// What gameplay code implements: per-entity updaters, the camera controller,
// and optional registries, UI and look settings.
namespace ZEREL.Managed;

/// <summary>
/// Per-entity gameplay code, attached by the class's full name. Start runs
/// before the first update after binding, FixedUpdate on every fixed tick,
/// Update on every frame.
/// </summary>
public abstract class Updater<TInput, TState>
{
    public virtual void Start(Read<TInput> input, Write<TState> state) { }
    public virtual void Update(Read<TInput> input, Write<TState> state) { }
    public virtual void FixedUpdate(Read<TInput> input, Write<TState> state) { }
}

/// <summary>Game-owned camera movement, called once per frame while the view is active.</summary>
public abstract class ViewUpdater
{
    public abstract void Update(Read<Update> input, ReadOnlySpan<CollisionBounds> world, Write<ViewState> output);
}

/// <summary>A registry of updaters under names of the game's choosing.</summary>
public interface IEntityUpdaters
{
    /// <summary>The updater for a script name, or null when the name is not this registry's.</summary>
    Updater<Update, BodyState>? Create(string name);
}

/// <summary>Optional: changes the prefilled look settings.</summary>
public interface ILookSettings
{
    void Adjust(ref LookSettings settings);
}

/// <summary>Optional: fills the UI frame's switches and the engine's buffers.</summary>
public interface IGameUi
{
    void Ui(in ViewState view, ReadOnlySpan<GameUiEvent> events, ref UiFrameHeader header);
}

/// <summary>Commands gameplay code queues for the engine, drained after each frame.</summary>
public static class Commands
{
    internal static readonly List<AnimationCommand> Animations = new();
    internal static readonly List<EffectCommand> Effects = new();

    public static void PlayAnimation(uint entity, uint clip, float time, float speed, bool looping, bool playing) =>
        Animations.Add(new AnimationCommand
        {
            Entity = entity, Clip = clip, Time = time, Speed = speed,
            Flags = (looping ? 1u : 0u) | (playing ? 2u : 0u),
        });

    public static void QueueEffect(EffectCommand command) => Effects.Add(command);

    internal static int Drain<T>(List<T> queue, Span<T> output)
    {
        int count = Math.Min(queue.Count, output.Length);
        for (int i = 0; i < count; i++)
        {
            output[i] = queue[i];
        }
        queue.RemoveRange(0, count);
        return count;
    }
}
