// Where a record reader takes its values from. The record engine reads every
// record through this interface, so one table serves JSON text, JSON bytes and
// (in the editor) JSON value trees; each source keeps its own message texts
// and positions for what it reports itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/records/enums.h"
#include "core/result.h"

namespace zerel {

class JsonValue;

class RecordSource {
public:
    enum class Form { Object, Array };

    virtual ~RecordSource() = default;

    // Containers. Each begin takes one level of the nesting limit; the level is
    // given back when the container closes. Anything else than the expected
    // container is the invalid-type error naming `expected`.
    virtual Result<Form> begin_record(std::string_view expected) = 0;
    virtual Status begin_sequence(std::string_view expected) = 0;
    virtual Status begin_map(std::string_view expected) = 0;

    // Object form: the next key, or false once the closing brace is passed. The
    // key stays valid until the next call. The member's value is then either
    // entered (`enter_member_value`, before reading it) or skipped whole.
    virtual Result<bool> next_key(std::string_view& key) = 0;
    virtual Status enter_member_value() = 0;
    virtual Status skip_member_value() = 0;
    // Object form of a map keyed by unsigned integers (ids written in quotes).
    virtual Result<bool> next_integer_key(uint64_t& key, uint64_t max, std::string_view expected) = 0;

    // Array form and lists: true when another element follows, false once the
    // closing bracket is passed. `end_sequence` closes an array after the last
    // element a fixed-length reader takes; a further element is an error.
    virtual Result<bool> next_element() = 0;
    virtual Status end_sequence() = 0;
    // The element count of the sequence just begun when the source holds it
    // already (a value tree), else 0: text is read as it arrives.
    virtual size_t sequence_length() const { return 0; }

    // Errors raised by the record rules. `error_here` takes the position where
    // reading stands; `error_in_object` is raised inside an object after a key
    // (duplicate or unknown field) and settles the position as a text reader
    // leaving that object does.
    virtual Error error_here(std::string message) = 0;
    virtual Error error_in_object(std::string message) = 0;

    // Values. `take_null` consumes a null when one comes and says so.
    virtual Result<bool> take_null() = 0;
    virtual Status read_f32(float& out) = 0;
    virtual Status read_bool(bool& out) = 0;
    virtual Status read_string(std::string& out) = 0;
    virtual Status read_unsigned(uint64_t& out, uint64_t max, std::string_view expected) = 0;
    virtual Status read_signed(int64_t& out, int64_t min, int64_t max, std::string_view expected) = 0;
    virtual Status read_json_value(JsonValue& out) = 0;

    // Enumerations: a name string, or an object with a single key naming the
    // variant whose value is the variant's data. `begin_variant` gives the name
    // and whether the object form holds data to read; `end_variant` closes the
    // object form. `read_unit` reads the data of a variant without data.
    struct Variant {
        std::string_view name;
        bool has_data = false;
    };
    virtual Result<Variant> begin_variant() = 0;
    virtual Status read_unit() = 0;
    virtual Status end_variant() = 0;
};

}  // namespace zerel
