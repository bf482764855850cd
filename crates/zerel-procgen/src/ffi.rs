//! The function table and the request dispatch behind `export_generators!`.

use crate::json::{self, Value};
use crate::records::{ProjectGenerator, Request};

/// A reply handed to the engine; it stays valid until passed to `release`.
#[repr(C)]
pub struct GeneratorBuffer {
    pub data: *const u8,
    pub len: usize,
    pub capacity: usize,
}

#[repr(C)]
pub struct GeneratorApiTable {
    pub abi: usize,
    pub generate: extern "C" fn(*const u8, usize) -> GeneratorBuffer,
    pub release: extern "C" fn(GeneratorBuffer),
}

fn buffer(bytes: Vec<u8>) -> GeneratorBuffer {
    let mut bytes = std::mem::ManuallyDrop::new(bytes);
    GeneratorBuffer {
        data: bytes.as_mut_ptr(),
        len: bytes.len(),
        capacity: bytes.capacity(),
    }
}

/// Frees a buffer made by `answer`.
pub extern "C" fn release(reply: GeneratorBuffer) {
    if !reply.data.is_null() {
        drop(unsafe { Vec::from_raw_parts(reply.data as *mut u8, reply.len, reply.capacity) });
    }
}

fn envelope(result: Result<Value, String>) -> Vec<u8> {
    let reply = match result {
        Ok(value) => Value::object(vec![("ok", value)]),
        Err(message) => Value::object(vec![("error", Value::from(message))]),
    };
    json::to_string(&reply).into_bytes()
}

fn dispatch(bytes: &[u8], generators: &[Box<dyn ProjectGenerator>]) -> Result<Value, String> {
    let text = std::str::from_utf8(bytes).map_err(|_| "The request is not UTF-8".to_string())?;
    let request = json::parse(text).map_err(|e| format!("The request is not JSON: {e}"))?;
    match request.get("call").and_then(Value::as_str) {
        Some("list") => Ok(Value::Array(
            generators
                .iter()
                .map(|g| crate::records::list_entry(g.as_ref()))
                .collect(),
        )),
        Some("generate") => {
            let op = request.get("op").and_then(Value::as_str).unwrap_or("");
            let generator = generators
                .iter()
                .find(|g| g.info().name == op)
                .ok_or_else(|| format!("This library has no generator named {op}"))?;
            let request = Request::from_json(op, &request);
            generator
                .generate(&request)
                .map(|generated| generated.to_json())
                .map_err(|e| e.0)
        }
        Some(other) => Err(format!("Unknown call {other}")),
        None => Err("The request has no call".to_string()),
    }
}

/// Answers one request; a panic inside a generator becomes its error text.
///
/// # Safety
/// `request` must point at `len` readable bytes.
pub unsafe fn answer(
    request: *const u8,
    len: usize,
    generators: fn() -> Vec<Box<dyn ProjectGenerator>>,
) -> GeneratorBuffer {
    let bytes: &[u8] = if len == 0 {
        &[]
    } else {
        unsafe { std::slice::from_raw_parts(request, len) }
    };
    let result = std::panic::catch_unwind(|| dispatch(bytes, &generators()))
        .unwrap_or_else(|_| Err("The generator panicked".to_string()));
    buffer(envelope(result))
}
