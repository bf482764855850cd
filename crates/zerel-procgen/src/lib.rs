//! Generator SDK for zerel projects.
//!
//! A project generator is a type that implements [`ProjectGenerator`]; the
//! scripts crate lists its generators once with [`export_generators!`]. The
//! editor then offers each as the op `project.<name>` and runs it in a child
//! process, which hands JSON requests to the function table the macro exports
//! (`zerel_generators_api`, interface version [`ABI_VERSION`]).

#[doc(hidden)]
pub mod ffi;
pub mod json;
mod records;

pub use records::*;

/// The generator interface version this SDK speaks.
pub const ABI_VERSION: u32 = 1;

/// What a generator source imports: `use zerel_procgen::sdk::{...}`.
pub mod sdk {
    pub use crate::records::{
        Error, Generated, Info, Material, ParamSpec, Params, Primitive, ProjectGenerator, Request,
        Result, Rng, Vec3,
    };
}

/// Exports the listed generators (unit structs implementing
/// [`ProjectGenerator`]) as the library's `zerel_generators_api`.
#[macro_export]
macro_rules! export_generators {
    ($($generator:expr),* $(,)?) => {
        fn __zerel_generators() -> ::std::vec::Vec<::std::boxed::Box<dyn $crate::ProjectGenerator>> {
            ::std::vec![$(::std::boxed::Box::new($generator)),*]
        }

        extern "C" fn __zerel_generate(request: *const u8, len: usize) -> $crate::ffi::GeneratorBuffer {
            unsafe { $crate::ffi::answer(request, len, __zerel_generators) }
        }

        static ZEREL_GENERATORS_API: $crate::ffi::GeneratorApiTable = $crate::ffi::GeneratorApiTable {
            abi: $crate::ABI_VERSION as usize,
            generate: __zerel_generate,
            release: $crate::ffi::release,
        };

        #[unsafe(no_mangle)]
        pub extern "C" fn zerel_generators_api(version: u32) -> *const $crate::ffi::GeneratorApiTable {
            if version == $crate::ABI_VERSION { &ZEREL_GENERATORS_API } else { ::core::ptr::null() }
        }
    };
}

#[cfg(test)]
mod tests;
