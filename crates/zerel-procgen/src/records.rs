//! The records a project generator works with: its description and
//! parameters, the request it answers and the outputs it produces.

use crate::json::Value;

/// A generator's error; its text becomes the generator node's error.
#[derive(Clone, Debug, PartialEq)]
pub struct Error(pub String);

impl<T: Into<String>> From<T> for Error {
    fn from(text: T) -> Error {
        Error(text.into())
    }
}

pub type Result<T> = std::result::Result<T, Error>;

/// What the editor lists: the op is `project.<name>`; a new version makes
/// existing nodes stale.
#[derive(Clone, Debug)]
pub struct Info {
    pub name: &'static str,
    pub label: &'static str,
    pub doc: &'static str,
    pub version: u32,
}

/// One parameter, as the editor shows and checks it.
#[derive(Clone, Debug)]
pub struct ParamSpec {
    json: Value,
}

fn spec(
    kind: &str,
    name: &str,
    label: &str,
    doc: &str,
    mut extra: Vec<(&str, Value)>,
    default: Value,
) -> ParamSpec {
    let mut members = vec![
        ("kind", Value::from(kind)),
        ("name", name.into()),
        ("label", label.into()),
        ("doc", doc.into()),
    ];
    members.append(&mut extra);
    members.push(("default", default));
    ParamSpec {
        json: Value::object(members),
    }
}

impl ParamSpec {
    pub fn int(name: &str, label: &str, doc: &str, min: i64, max: i64, default: i64) -> ParamSpec {
        spec(
            "int",
            name,
            label,
            doc,
            vec![("min", min.into()), ("max", max.into())],
            default.into(),
        )
    }
    pub fn float(
        name: &str,
        label: &str,
        doc: &str,
        min: f64,
        max: f64,
        step: f64,
        default: f64,
    ) -> ParamSpec {
        spec(
            "float",
            name,
            label,
            doc,
            vec![
                ("min", min.into()),
                ("max", max.into()),
                ("step", step.into()),
            ],
            default.into(),
        )
    }
    pub fn boolean(name: &str, label: &str, doc: &str, default: bool) -> ParamSpec {
        spec("bool", name, label, doc, vec![], default.into())
    }
    pub fn vec3(
        name: &str,
        label: &str,
        doc: &str,
        min: f64,
        max: f64,
        default: [f64; 3],
    ) -> ParamSpec {
        let default = Value::Array(default.iter().map(|&c| c.into()).collect());
        spec(
            "vec3",
            name,
            label,
            doc,
            vec![("min", min.into()), ("max", max.into())],
            default,
        )
    }
    pub fn choice(
        name: &str,
        label: &str,
        doc: &str,
        options: &[&str],
        default: &str,
    ) -> ParamSpec {
        let options = Value::Array(options.iter().map(|&o| o.into()).collect());
        spec(
            "enum",
            name,
            label,
            doc,
            vec![("options", options)],
            default.into(),
        )
    }
    /// An entity input, bound in the node's inputs.
    pub fn entity(name: &str, label: &str, doc: &str) -> ParamSpec {
        spec("entity", name, label, doc, vec![], Value::Null)
    }
}

pub(crate) fn list_entry(generator: &dyn ProjectGenerator) -> Value {
    let info = generator.info();
    Value::object(vec![
        ("name", info.name.into()),
        ("label", info.label.into()),
        ("doc", info.doc.into()),
        ("version", (info.version as u64).into()),
        (
            "params",
            Value::Array(generator.params().into_iter().map(|p| p.json).collect()),
        ),
    ])
}

#[derive(Clone, Copy, Debug, Default, PartialEq)]
pub struct Vec3 {
    pub x: f32,
    pub y: f32,
    pub z: f32,
}

impl Vec3 {
    pub fn new(x: f32, y: f32, z: f32) -> Vec3 {
        Vec3 { x, y, z }
    }
    fn json(self) -> Value {
        Value::Array(vec![self.x.into(), self.y.into(), self.z.into()])
    }
}

/// The surface of an output; fields not set keep the editor's defaults.
#[derive(Clone, Debug, PartialEq)]
pub struct Material {
    pub color: [f32; 3],
    pub metallic: f32,
    pub roughness: f32,
    pub emission: f32,
}

impl Default for Material {
    fn default() -> Material {
        Material {
            color: [1.0, 1.0, 1.0],
            metallic: 0.0,
            roughness: 0.8,
            emission: 0.0,
        }
    }
}

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Primitive {
    Cube,
    Sphere,
    Empty,
}

impl Primitive {
    fn name(self) -> &'static str {
        match self {
            Primitive::Cube => "Cube",
            Primitive::Sphere => "Sphere",
            Primitive::Empty => "Empty",
        }
    }
}

/// The node's checked parameter values; a missing or mistyped value reads as 0.
#[derive(Clone, Debug)]
pub struct Params {
    values: Value,
}

impl Params {
    pub fn int(&self, name: &str) -> i64 {
        self.values.get(name).and_then(Value::as_i64).unwrap_or(0)
    }
    pub fn float(&self, name: &str) -> f32 {
        self.values.get(name).and_then(Value::as_f64).unwrap_or(0.0) as f32
    }
    pub fn boolean(&self, name: &str) -> bool {
        self.values
            .get(name)
            .and_then(Value::as_bool)
            .unwrap_or(false)
    }
    pub fn text(&self, name: &str) -> &str {
        self.values.get(name).and_then(Value::as_str).unwrap_or("")
    }
    pub fn vec3(&self, name: &str) -> Vec3 {
        let item = |i: usize| {
            self.values
                .get(name)
                .and_then(Value::as_array)
                .and_then(|a| a.get(i))
                .and_then(Value::as_f64)
                .unwrap_or(0.0) as f32
        };
        Vec3::new(item(0), item(1), item(2))
    }
    pub fn json(&self) -> &Value {
        &self.values
    }
}

/// A stream of random numbers, the same for the same seed, op and key.
#[derive(Clone, Debug)]
pub struct Rng {
    state: u64,
}

const DRAW_STEP: u64 = 0x9E37_79B9_7F4A_7C15;

impl Rng {
    pub fn new(seed: u64, op: &str, key: &str) -> Rng {
        let mut hash: u64 = 0xcbf2_9ce4_8422_2325;
        let bytes = seed
            .to_le_bytes()
            .into_iter()
            .chain(op.bytes())
            .chain([0u8])
            .chain(key.bytes());
        for byte in bytes {
            hash ^= byte as u64;
            hash = hash.wrapping_mul(0x0000_0100_0000_01b3);
        }
        Rng { state: hash }
    }
    pub fn next_u64(&mut self) -> u64 {
        self.state = self.state.wrapping_add(DRAW_STEP);
        let mut z = self.state;
        z = (z ^ (z >> 30)).wrapping_mul(0xBF58_476D_1CE4_E5B9);
        z = (z ^ (z >> 27)).wrapping_mul(0x94D0_49BB_1331_11EB);
        z ^ (z >> 31)
    }
    /// A number in [0, 1) with 24 significant bits.
    pub fn next_f32(&mut self) -> f32 {
        (self.next_u64() >> 40) as f32 * (1.0 / 16_777_216.0)
    }
}

/// One "generate" call: the node's parameters, seed and bound entities.
#[derive(Clone, Debug)]
pub struct Request {
    op: String,
    params: Params,
    seed: u64,
    inputs: Value,
}

impl Request {
    pub(crate) fn from_json(op: &str, request: &Value) -> Request {
        Request {
            op: format!("project.{op}"),
            params: Params {
                values: request.get("params").cloned().unwrap_or(Value::Null),
            },
            seed: request.get("seed").and_then(Value::as_u64).unwrap_or(0),
            inputs: request.get("inputs").cloned().unwrap_or(Value::Null),
        }
    }
    pub fn params(&self) -> &Params {
        &self.params
    }
    pub fn seed(&self) -> u64 {
        self.seed
    }
    /// The random stream of one output key.
    pub fn rng(&self, key: &str) -> Rng {
        Rng::new(self.seed, &self.op, key)
    }
    /// A bound entity in its scene-file form ("source" as a template at the origin).
    pub fn input(&self, name: &str) -> Option<&Value> {
        self.inputs.get(name)
    }
}

/// The outputs of one run: entities keyed so that hand edits survive reruns.
#[derive(Clone, Debug, Default)]
pub struct Generated {
    items: Vec<Value>,
    meshes: Vec<Value>,
}

impl Generated {
    pub fn new() -> Generated {
        Generated::default()
    }

    /// A primitive at `position`, scaled by `scale` and turned by `yaw` degrees about +Y.
    #[allow(clippy::too_many_arguments)]
    pub fn shape(
        &mut self,
        key: &str,
        name: &str,
        primitive: Primitive,
        position: Vec3,
        scale: Vec3,
        yaw: f32,
        material: Material,
    ) {
        let transform = Value::object(vec![
            ("position", position.json()),
            ("rotation", Vec3::new(0.0, yaw, 0.0).json()),
            ("scale", scale.json()),
        ]);
        let material = Value::object(vec![
            (
                "color",
                Value::Array(material.color.iter().map(|&c| c.into()).collect()),
            ),
            ("metallic", material.metallic.into()),
            ("roughness", material.roughness.into()),
            ("emission", material.emission.into()),
        ]);
        let object = Value::object(vec![
            ("id", 0u64.into()),
            ("name", name.into()),
            ("primitive", primitive.name().into()),
            ("transform", transform),
            ("material", material),
            ("visible", true.into()),
        ]);
        self.item(key, object);
    }

    /// An output entity given in its scene-file form.
    pub fn item(&mut self, key: &str, object: Value) {
        self.items
            .push(Value::object(vec![("key", key.into()), ("object", object)]));
    }

    /// A model asset in its file form; items refer to it as "mesh:<index>".
    pub fn mesh(&mut self, asset: Value) -> usize {
        self.meshes.push(asset);
        self.meshes.len() - 1
    }

    pub(crate) fn to_json(self) -> Value {
        Value::object(vec![
            ("items", Value::Array(self.items)),
            ("meshes", Value::Array(self.meshes)),
        ])
    }
}

/// A project generator. `info().name` must be 1 to 48 bytes of lowercase
/// letters, digits and underscores, beginning with a letter.
pub trait ProjectGenerator {
    fn info(&self) -> Info;
    fn params(&self) -> Vec<ParamSpec>;
    fn generate(&self, request: &Request) -> Result<Generated>;
}
