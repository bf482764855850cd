// The JSON value that stands for an object's content in generator stamps and
// in the hand-edit test of generated objects.
#pragma once

namespace zerel {

class JsonValue;
struct Object;

// The object written in the compact layout and read back as a value (floats as
// their shortest f32 text reads in f64), without "id", "parent" and "generated".
JsonValue object_to_value(const Object& object);

}  // namespace zerel
