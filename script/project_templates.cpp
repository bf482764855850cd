// The script templates of new projects; UTF-8 with LF line ends, each ending
// with a line break.
#include "script/project_templates.h"

namespace zerel {

// clang-format off
const std::string_view kCargoTomlTemplate = R"toml([package]
name = "sandbox-rust-game"
version = "0.1.0"
edition = "2024"
rust-version = "1.85"
publish = false

[workspace]

[lib]
name = "zerel_gameplay"
crate-type = ["cdylib", "rlib"]

[dependencies]
zerel-game = { path = "../../../crates/zerel-game" }

[profile.release]
opt-level = 3
lto = "thin"
codegen-units = 1
panic = "unwind"
)toml";

// The layout matters as much as the code. with_module_line puts new modules below `mod
// first_person;`, and insert_updater_arm needs `match name` inside `fn create_updater` with `_ =>`
// starting its own line. Joining the arms on one line would end automatic registration. The module
// line also needs kFirstPersonRsTemplate stored as first_person.rs beside it. Spin answers to two
// keys through one arm. Both sample scripts scale by `input.delta`, so their speed does not depend
// on the tick length: at a delta of 0.02, Spin turns 35 * 0.02 = 0.7 degrees.
const std::string_view kLibRsTemplate = R"rust(mod first_person;

use zerel_game::{BodyState, Module, ScriptResult, Update, Updater, ViewUpdater, keys};

#[derive(Default)]
pub struct Sandbox;

impl Module for Sandbox {
    fn create_updater(&self, name: &str) -> Result<Box<dyn Updater<Update, BodyState>>, String> {
        match name {
            "Rust.Spin" | "Sandbox.Spin" => Ok(Box::new(Spin)),
            "Rust.Move" => Ok(Box::new(Move)),
            _ => Err(format!("Unknown Rust script '{name}'")),
        }
    }

    fn create_view(&self) -> Option<Box<dyn ViewUpdater>> {
        Some(Box::new(first_person::FirstPersonController::default()))
    }
}

/// Turns the body about the vertical axis, 35 degrees per second.
struct Spin;

impl Updater<Update, BodyState> for Spin {
    fn fixed_update(&mut self, input: &Update, body: &mut BodyState) -> ScriptResult {
        body.rotation[1] += 35.0 * input.delta;
        Ok(())
    }
}

/// Walks the body along -Z while W is held.
struct Move;

impl Updater<Update, BodyState> for Move {
    fn update(&mut self, input: &Update, body: &mut BodyState) -> ScriptResult {
        if input.keys & keys::W != 0 {
            body.position[2] -= 3.5 * input.delta;
        }
        Ok(())
    }
}

zerel_game::export_game!(Sandbox);
)rust";

const std::string_view kFirstPersonRsTemplate = R"rust(//! The first-person camera: walking, running, jumping and collision with the world's boxes.

use zerel_game::{CollisionBounds, Update, ViewState, ViewUpdater, keys};

const EYE_HEIGHT: f32 = 1.7;
const RADIUS: f32 = 0.28;

#[derive(Default)]
pub struct FirstPersonController {
    vertical_speed: f32,
    grounded: bool,
}

fn held(input: &Update, key: u32) -> f32 {
    if input.keys & key != 0 { 1.0 } else { 0.0 }
}

/// The body around the eye: `RADIUS` to the sides, down to the feet, a little above the eye.
fn body_box(eye: [f32; 3]) -> ([f32; 3], [f32; 3]) {
    (
        [eye[0] - RADIUS, eye[1] - EYE_HEIGHT, eye[2] - RADIUS],
        [eye[0] + RADIUS, eye[1] + 0.1, eye[2] + RADIUS],
    )
}

fn overlaps(low: [f32; 3], high: [f32; 3], bounds: &CollisionBounds) -> bool {
    (0..3).all(|i| low[i] < bounds.max[i] - 0.00001 && high[i] > bounds.min[i] + 0.00001)
}

impl ViewUpdater for FirstPersonController {
    /// Game-owned movement and collision, called once per prepared render frame.
    fn update(&mut self, input: &Update, world: &[CollisionBounds], view: &mut ViewState) {
        if view.active == 0 {
            return;
        }
        let dt = input.delta.clamp(0.0, 0.05);
        let (mut x, mut y) = (0.0, 0.0);
        if input.mouse_captured {
            x = held(input, keys::D) - held(input, keys::A);
            y = held(input, keys::W) - held(input, keys::S);
            if input.jump_pressed && self.grounded {
                self.vertical_speed = 5.5;
                self.grounded = false;
            }
        }

        let forward = [-view.yaw.sin(), 0.0, -view.yaw.cos()];
        let right = [-forward[2], 0.0, forward[0]];
        let mut horizontal = [right[0] * x + forward[0] * y, 0.0, right[2] * x + forward[2] * y];
        let length = (horizontal[0] * horizontal[0] + horizontal[2] * horizontal[2]).sqrt();
        let speed = if input.keys & keys::SHIFT != 0 { 6.0 } else { 3.5 };
        if length > 0.0 {
            horizontal = [horizontal[0] / length * speed, 0.0, horizontal[2] / length * speed];
        }
        let horizontal_speed = (horizontal[0] * horizontal[0] + horizontal[2] * horizontal[2]).sqrt();

        self.vertical_speed -= 16.0 * dt;
        let travel = horizontal_speed * dt + self.vertical_speed.abs() * dt;
        let steps = ((travel / 0.08).ceil() as u32).max(1);

        let mut position = view.position;
        for _ in 0..steps {
            for axis in [0, 2, 1] {
                let velocity = if axis == 1 { self.vertical_speed } else { horizontal[axis] };
                let amount = velocity * dt / steps as f32;
                if amount == 0.0 {
                    continue;
                }
                let mut candidate = position;
                candidate[axis] += amount;
                let (mut low, mut high) = body_box(candidate);
                for bounds in world {
                    if !overlaps(low, high, bounds) {
                        continue;
                    }
                    let margin_below = if axis == 1 { 0.1 } else { RADIUS };
                    let margin_above = if axis == 1 { EYE_HEIGHT } else { RADIUS };
                    candidate[axis] = if amount > 0.0 {
                        bounds.min[axis] - margin_below
                    } else {
                        bounds.max[axis] + margin_above
                    };
                    if axis == 1 {
                        if amount < 0.0 {
                            self.grounded = true;
                        }
                        self.vertical_speed = 0.0;
                    }
                    (low, high) = body_box(candidate);
                }
                if candidate[1] < EYE_HEIGHT {
                    candidate[1] = EYE_HEIGHT;
                    self.vertical_speed = 0.0;
                    self.grounded = true;
                }
                position = candidate;
            }
        }
        if self.vertical_speed < -0.5 {
            self.grounded = false;
        }
        view.position = position;
    }
}
)rust";

// ZERELManagedDirectory gets its default only while unset, so a build can pass its own folder; the
// default is relative to the project file, not the working directory. The target runs before
// references are resolved, so a missing ZEREL.Managed.dll stops the build with an instruction
// rather than a run of unknown-type errors. Design-time builds skip it, which lets an IDE load the
// project before the library exists. ImplicitUsings has to stay enabled: kFirstPersonCsTemplate
// uses Math, MathF and ReadOnlySpan without a `using System` line.
const std::string_view kCsharpProjectTemplate = R"xml(<Project Sdk="Microsoft.NET.Sdk">

  <PropertyGroup>
    <TargetFramework>net10.0</TargetFramework>
    <Nullable>enable</Nullable>
    <ImplicitUsings>enable</ImplicitUsings>
  </PropertyGroup>

  <PropertyGroup Condition="'$(ZERELManagedDirectory)' == ''">
    <ZERELManagedDirectory>$(MSBuildThisFileDirectory)../.zerel/managed</ZERELManagedDirectory>
  </PropertyGroup>

  <ItemGroup>
    <Reference Include="ZEREL.Managed">
      <HintPath>$(ZERELManagedDirectory)/ZEREL.Managed.dll</HintPath>
    </Reference>
  </ItemGroup>

  <Target Name="CheckZERELManagedSdk" BeforeTargets="ResolveAssemblyReferences" Condition="'$(DesignTimeBuild)' != 'true'">
    <Error Condition="!Exists('$(ZERELManagedDirectory)/ZEREL.Managed.dll')" Text="ZEREL.Managed.dll is missing. Click Build C# in the ZEREL editor or run 'zerel_cli build-scripts &lt;project&gt;', then reload the project." />
  </Target>

</Project>
)xml";

const std::string_view kFirstPersonCsTemplate = R"cs(using System.Numerics;
using ZEREL.Managed;

namespace Sandbox;

/// <summary>Sandbox gameplay: movement, mouse look, jumping, and conservative body collision.</summary>
/// <remarks>Update runs once per prepared render frame; physics/scripts have separate fixed ticks.</remarks>
public sealed class FirstPersonController : ViewUpdater
{
    const float EyeHeight = 1.7f;
    const float Radius = 0.28f;

    float verticalSpeed;
    bool grounded;

    public override void Update(Read<Update> input, ReadOnlySpan<CollisionBounds> world, Write<ViewState> output)
    {
        ref ViewState view = ref output.Value;
        Update frame = input.Value;
        if (view.Active == 0)
        {
            return;
        }
        float dt = Math.Clamp(frame.Delta, 0f, 0.05f);
        float x = 0f, y = 0f;
        if (frame.MouseCaptured)
        {
            x = Held(frame, Keys.D) - Held(frame, Keys.A);
            y = Held(frame, Keys.W) - Held(frame, Keys.S);
            if (frame.JumpPressed && grounded)
            {
                verticalSpeed = 5.5f;
                grounded = false;
            }
        }

        var forward = new Vector3(-MathF.Sin(view.Yaw), 0f, -MathF.Cos(view.Yaw));
        var right = Vector3.Cross(forward, Vector3.UnitY);
        var horizontal = right * x + forward * y;
        float length = horizontal.Length();
        horizontal = length > 0f ? horizontal / length : Vector3.Zero;
        horizontal *= frame.Keys.HasFlag(Keys.Shift) ? 6.0f : 3.5f;

        verticalSpeed -= 16f * dt;
        float travel = horizontal.Length() * dt + MathF.Abs(verticalSpeed) * dt;
        int steps = Math.Max(1, (int)MathF.Ceiling(travel / 0.08f));

        Vector3 position = view.Position;
        for (int step = 0; step < steps; step++)
        {
            foreach (int axis in new[] { 0, 2, 1 })
            {
                float velocity = axis == 1 ? verticalSpeed : horizontal[axis];
                float amount = velocity * dt / steps;
                if (amount == 0f)
                {
                    continue;
                }
                Vector3 candidate = position;
                candidate[axis] += amount;
                var (low, high) = BodyBox(candidate);
                foreach (CollisionBounds bounds in world)
                {
                    if (!(Less(low, bounds.Max - new Vector3(0.00001f)) && Less(bounds.Min + new Vector3(0.00001f), high)))
                    {
                        continue;
                    }
                    candidate[axis] = amount > 0f
                        ? bounds.Min[axis] - (axis == 1 ? 0.1f : Radius)
                        : bounds.Max[axis] + (axis == 1 ? EyeHeight : Radius);
                    if (axis == 1)
                    {
                        if (amount < 0f)
                        {
                            grounded = true;
                        }
                        verticalSpeed = 0f;
                    }
                    (low, high) = BodyBox(candidate);
                }
                if (candidate.Y < EyeHeight)
                {
                    candidate.Y = EyeHeight;
                    verticalSpeed = 0f;
                    grounded = true;
                }
                position = candidate;
            }
        }
        if (verticalSpeed < -0.5f)
        {
            grounded = false;
        }
        view.Position = position;
    }

    static float Held(Update frame, Keys key) => frame.Keys.HasFlag(key) ? 1f : 0f;

    static (Vector3 Low, Vector3 High) BodyBox(Vector3 eye) =>
        (eye - new Vector3(Radius, EyeHeight, Radius), eye + new Vector3(Radius, 0.1f, Radius));

    /// <summary>True when every component of <paramref name="a"/> is below that of <paramref name="b"/>.</summary>
    static bool Less(Vector3 a, Vector3 b) => a.X < b.X && a.Y < b.Y && a.Z < b.Z;
}
)cs";
// clang-format on

}  // namespace zerel
