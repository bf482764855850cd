//! The SDK's dispatch, envelope, random streams and JSON text.

use crate::json::{self, Value};
use crate::sdk::*;

struct Pillars;

impl ProjectGenerator for Pillars {
    fn info(&self) -> Info {
        Info {
            name: "pillars",
            label: "Pillars",
            doc: "A row of pillars",
            version: 2,
        }
    }
    fn params(&self) -> Vec<ParamSpec> {
        vec![ParamSpec::int(
            "count",
            "Count",
            "Number of pillars",
            1,
            200,
            6,
        )]
    }
    fn generate(&self, request: &Request) -> Result<Generated> {
        let count = request.params().int("count");
        if count > 100 {
            return Err("Too many pillars".into());
        }
        if count == 99 {
            panic!("ninety-nine");
        }
        let mut out = Generated::new();
        for i in 0..count {
            let h = 1.0 + request.rng(&format!("p{i}")).next_f32();
            out.shape(
                &format!("p{i}"),
                "Pillar",
                Primitive::Cube,
                Vec3::new(i as f32, 0.0, 0.0),
                Vec3::new(1.0, h, 1.0),
                0.0,
                Material::default(),
            );
        }
        Ok(out)
    }
}

crate::export_generators!(Pillars);

fn call(request: &str) -> String {
    let table = unsafe { &*zerel_generators_api(1) };
    let reply = (table.generate)(request.as_ptr(), request.len());
    let text =
        String::from_utf8(unsafe { std::slice::from_raw_parts(reply.data, reply.len) }.to_vec())
            .unwrap();
    (table.release)(reply);
    text
}

#[test]
fn only_interface_version_one_is_exported() {
    assert!(zerel_generators_api(2).is_null());
    assert_eq!(unsafe { (*zerel_generators_api(1)).abi }, 1);
}

#[test]
fn list_describes_every_generator() {
    assert_eq!(
        call(r#"{"call":"list"}"#),
        r#"{"ok":[{"name":"pillars","label":"Pillars","doc":"A row of pillars","version":2,"params":[{"kind":"int","name":"count","label":"Count","doc":"Number of pillars","min":1,"max":200,"default":6}]}]}"#
    );
}

#[test]
fn generate_answers_items_or_the_error_text() {
    let reply = json::parse(&call(
        r#"{"call":"generate","op":"pillars","params":{"count":2},"seed":5,"inputs":{}}"#,
    ))
    .unwrap();
    let items = reply
        .get("ok")
        .and_then(|ok| ok.get("items"))
        .and_then(Value::as_array)
        .unwrap();
    assert_eq!(items.len(), 2);
    assert_eq!(items[1].get("key").and_then(Value::as_str), Some("p1"));
    let object = items[1].get("object").unwrap();
    assert_eq!(
        object.get("primitive").and_then(Value::as_str),
        Some("Cube")
    );
    assert_eq!(object.get("visible"), Some(&Value::Bool(true)));

    for (request, error) in [
        (
            r#"{"call":"generate","op":"pillars","params":{"count":101}}"#,
            "Too many pillars",
        ),
        (
            r#"{"call":"generate","op":"pillars","params":{"count":99}}"#,
            "The generator panicked",
        ),
        (
            r#"{"call":"generate","op":"trees"}"#,
            "This library has no generator named trees",
        ),
        (r#"{"call":"paint"}"#, "Unknown call paint"),
        ("[", "The request is not JSON: unexpected end at byte 1"),
    ] {
        assert_eq!(
            call(request),
            format!(r#"{{"error":{}}}"#, json::to_string(&Value::from(error))),
            "{request}"
        );
    }
}

#[test]
fn streams_depend_on_seed_op_and_key() {
    let a = Rng::new(5, "project.pillars", "p0").next_u64();
    assert_eq!(a, Rng::new(5, "project.pillars", "p0").next_u64());
    assert_ne!(a, Rng::new(6, "project.pillars", "p0").next_u64());
    assert_ne!(a, Rng::new(5, "project.pillars", "p1").next_u64());
    let mut rng = Rng::new(1, "x", "y");
    for _ in 0..1000 {
        let u = rng.next_f32();
        assert!((0.0..1.0).contains(&u));
    }
}

#[test]
fn json_text_round_trips() {
    let text = r#"{"a":[1,-2,0.5,1e300,true,null],"b":"q\"\\\n\u00e9\ud83d\ude00","c":{}}"#;
    let value = json::parse(text).unwrap();
    assert_eq!(value.get("b").and_then(Value::as_str), Some("q\"\\\né😀"));
    assert_eq!(json::parse(&json::to_string(&value)).unwrap(), value);
    assert_eq!(json::to_string(&Value::from(0.1f32)), "0.10000000149011612");
    assert!(json::parse("[1] [2]").is_err());
    assert!(json::parse(&"[".repeat(200)).is_err());
}
