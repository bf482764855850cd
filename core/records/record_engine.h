// The record engine: each record is described once, as a table of its fields
// (key, codec, required or defaulted, leave-out rule) and its policy for keys it
// does not list; one loop reads every record from a RecordSource and one loop
// writes every record to a RecordSink.
//
// Contents: table types · codecs (numbers, flags, texts, float arrays,
// enumerations, optional values, lists, nested records) · the read and write
// loops · message helpers.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/json_messages.h"
#include "core/math/vec.h"
#include "core/records/enums.h"
#include "core/records/record_sink.h"
#include "core/records/record_source.h"
#include "core/result.h"

namespace zerel {

// ---- Message helpers -------------------------------------------------------

// The index of `name` in `names`, compared whole and case-sensitively.
std::optional<size_t> find_name(NameList names, std::string_view name);

// ---- Tables ----------------------------------------------------------------

enum class Presence : uint8_t {
    Required,         // both forms
    Defaulted,        // takes the record's initial value when absent
    RequiredInArray,  // defaulted in the object form, required in the array form
};
enum class OmitWhen : uint8_t { Never, EqualsDefault };
// The short names the field tables use.
inline constexpr Presence kRequired = Presence::Required;
inline constexpr Presence kDefaulted = Presence::Defaulted;
inline constexpr OmitWhen kOmitDefault = OmitWhen::EqualsDefault;
enum class UnlistedKeys : uint8_t { Skip, Refuse };

template <typename Record>
class FieldSpec {
public:
    FieldSpec(std::string_view key, Presence presence, OmitWhen omit)
        : key(key), presence(presence), omit(omit) {}
    virtual ~FieldSpec() = default;

    virtual Status read(RecordSource& source, Record& record) const = 0;
    virtual void write(RecordSink& sink, const Record& record) const = 0;
    virtual bool same(const Record& a, const Record& b) const = 0;

    std::string_view key;
    Presence presence;
    OmitWhen omit;
};

template <typename Record, typename Codec>
class MemberField final : public FieldSpec<Record> {
public:
    using Value = typename Codec::Value;
    MemberField(std::string_view key, Value Record::*member, Presence presence, OmitWhen omit)
        : FieldSpec<Record>(key, presence, omit), member_(member) {}

    Status read(RecordSource& source, Record& record) const override {
        return Codec::read(source, record.*member_);
    }
    void write(RecordSink& sink, const Record& record) const override { Codec::write(sink, record.*member_); }
    bool same(const Record& a, const Record& b) const override { return a.*member_ == b.*member_; }

private:
    Value Record::*member_;
};

// The missing-key values of a record whose member initialisers are not its
// missing-key values (records defined for another purpose first).
template <typename Record>
struct MissingKeyValues {
    Record record;
};

// A record's description. The initial values of a default-constructed Record
// are its missing-key values, unless the table is given MissingKeyValues.
template <typename Record>
class RecordTable {
public:
    template <typename... Fields>
    RecordTable(std::string_view name, UnlistedKeys unlisted, Fields... fields)
        : RecordTable(name, unlisted, MissingKeyValues<Record>{Record{}}, std::move(fields)...) {}

    template <typename... Fields>
    RecordTable(std::string_view name, UnlistedKeys unlisted, MissingKeyValues<Record> defaults,
                Fields... fields)
        : name_(name),
          struct_text_(fmt::format("struct {}", name)),
          array_text_(struct_with_elements(name, sizeof...(Fields))),
          unlisted_(unlisted),
          defaults_(std::move(defaults.record)) {
        static_assert(sizeof...(Fields) <= 64, "the reader marks fields in one 64-bit word");
        (fields_.push_back(std::move(fields)), ...);
        for (const auto& field : fields_) keys_.push_back(field->key);
    }

    std::string_view name() const { return name_; }
    const std::string& struct_text() const { return struct_text_; }
    const std::string& array_text() const { return array_text_; }
    UnlistedKeys unlisted() const { return unlisted_; }
    size_t size() const { return fields_.size(); }
    const FieldSpec<Record>& field(size_t i) const { return *fields_[i]; }
    NameList keys() const { return keys_; }
    const Record& defaults() const { return defaults_; }

    // The position of the field named by `key`, or -1 for a key not listed.
    // Lengths are compared first, so most keys cost one integer comparison.
    int match(std::string_view key) const {
        for (size_t i = 0; i < keys_.size(); ++i) {
            if (keys_[i].size() == key.size() && keys_[i] == key) return static_cast<int>(i);
        }
        return -1;
    }

private:
    std::string_view name_;
    std::string struct_text_;
    std::string array_text_;
    UnlistedKeys unlisted_;
    std::vector<std::unique_ptr<FieldSpec<Record>>> fields_;
    std::vector<std::string_view> keys_;
    Record defaults_;
};

// Tables are found by overload on this tag: each record declares
// `const RecordTable<R>& record_table(TableOf<R>)` beside its other functions.
template <typename Record>
struct TableOf {};

template <typename Record>
concept DescribedRecord = requires {
    record_table(TableOf<Record>{});
};

// ---- The loops ---------------------------------------------------------------

template <typename Record>
Status read_record(RecordSource& source, const RecordTable<Record>& table, Record& out) {
    auto form = source.begin_record(table.struct_text());
    if (!form) return std::move(form).error();
    Record record = table.defaults();
    if (*form == RecordSource::Form::Object) {
        uint64_t seen = 0;
        std::string_view key;
        for (;;) {
            auto more = source.next_key(key);
            if (!more) return std::move(more).error();
            if (!*more) break;
            const int index = table.match(key);
            if (index < 0) {
                if (table.unlisted() == UnlistedKeys::Refuse)
                    return source.error_in_object(unknown_field_message(key, table.keys()));
                ZEREL_TRY(source.skip_member_value());
                continue;
            }
            const uint64_t bit = uint64_t{1} << index;
            if (seen & bit) return source.error_in_object(duplicate_field_message(key));
            seen |= bit;
            ZEREL_TRY(source.enter_member_value());
            ZEREL_TRY(table.field(index).read(source, record));
        }
        for (size_t i = 0; i < table.size(); ++i) {
            if (table.field(i).presence == Presence::Required && !(seen & (uint64_t{1} << i)))
                return source.error_here(missing_field_message(table.field(i).key));
        }
    } else {
        for (size_t i = 0; i < table.size(); ++i) {
            auto more = source.next_element();
            if (!more) return std::move(more).error();
            if (!*more) {
                // The array ended early: defaulted fields keep their values, the
                // first field the array form needs is reported by its position.
                for (size_t j = i; j < table.size(); ++j) {
                    if (table.field(j).presence != Presence::Defaulted)
                        return source.error_here(invalid_length_message(j, table.array_text()));
                }
                out = std::move(record);
                return {};
            }
            ZEREL_TRY(table.field(i).read(source, record));
        }
        ZEREL_TRY(source.end_sequence());
    }
    out = std::move(record);
    return {};
}

template <typename Record>
void write_record(RecordSink& sink, const RecordTable<Record>& table, const Record& record) {
    sink.begin_object();
    for (size_t i = 0; i < table.size(); ++i) {
        const FieldSpec<Record>& field = table.field(i);
        if (field.omit == OmitWhen::EqualsDefault && field.same(record, table.defaults())) continue;
        sink.key(field.key);
        field.write(sink, record);
    }
    sink.end_object();
}

template <DescribedRecord Record>
Status read_record(RecordSource& source, Record& out) {
    return read_record(source, record_table(TableOf<Record>{}), out);
}

template <DescribedRecord Record>
void write_record(RecordSink& sink, const Record& record) {
    write_record(sink, record_table(TableOf<Record>{}), record);
}

// The index of the variant named next in the source (name string, or a
// single-key object whose value is null).
Result<size_t> read_unit_variant(RecordSource& source, NameList names);

// ---- Codecs ----------------------------------------------------------------
// A codec reads and writes one field type; `Value` is the in-memory type.

struct F32 {
    using Value = float;
    static Status read(RecordSource& source, float& out) { return source.read_f32(out); }
    static void write(RecordSink& sink, float value) { sink.f32(value); }
};

struct Flag {
    using Value = bool;
    static Status read(RecordSource& source, bool& out) { return source.read_bool(out); }
    static void write(RecordSink& sink, bool value) { sink.boolean(value); }
};

struct Text {
    using Value = std::string;
    static Status read(RecordSource& source, std::string& out) { return source.read_string(out); }
    static void write(RecordSink& sink, const std::string& value) { sink.string(value); }
};

// Unsigned integers; `Name` is the type's text in messages ("u8", "usize").
template <typename T, const char* Name>
struct Unsigned {
    using Value = T;
    static Status read(RecordSource& source, T& out) {
        uint64_t value = 0;
        ZEREL_TRY(source.read_unsigned(value, std::numeric_limits<T>::max(), Name));
        out = static_cast<T>(value);
        return {};
    }
    static void write(RecordSink& sink, T value) { sink.unsigned_integer(value); }
};

template <typename T, const char* Name>
struct Signed {
    using Value = T;
    static Status read(RecordSource& source, T& out) {
        int64_t value = 0;
        ZEREL_TRY(
            source.read_signed(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), Name));
        out = static_cast<T>(value);
        return {};
    }
    static void write(RecordSink& sink, T value) {
        if (value < 0) {
            sink.signed_integer(value);
        } else {
            sink.unsigned_integer(static_cast<uint64_t>(value));
        }
    }
};

namespace type_names {
inline constexpr char kU8[] = "u8";
inline constexpr char kU16[] = "u16";
inline constexpr char kU32[] = "u32";
inline constexpr char kU64[] = "u64";
inline constexpr char kUsize[] = "usize";
inline constexpr char kI32[] = "i32";
}  // namespace type_names

using U8 = Unsigned<uint8_t, type_names::kU8>;
using U16 = Unsigned<uint16_t, type_names::kU16>;
using U32 = Unsigned<uint32_t, type_names::kU32>;
using U64 = Unsigned<uint64_t, type_names::kU64>;
using Usize = Unsigned<uint64_t, type_names::kUsize>;  // counts and indices
using I32 = Signed<int32_t, type_names::kI32>;

// Reads exactly N floats of a JSON array into `out[0..N)`; `expected` names the
// type in messages.
Status read_float_array(RecordSource& source, float* out, size_t n, std::string_view expected);
void write_float_array(RecordSink& sink, const float* values, size_t n);

// Fixed float arrays of 2, 3 or 4 ("an array of length 3").
template <size_t N>
struct FloatArray {
    using Value = std::array<float, N>;
    static Status read(RecordSource& source, Value& out) {
        static const std::string expected = fmt::format("an array of length {}", N);
        return read_float_array(source, out.data(), N, expected);
    }
    static void write(RecordSink& sink, const Value& value) { write_float_array(sink, value.data(), N); }
};

// The math types' vectors: read and written like fixed arrays, named
// "a sequence of 3 f32 values" in messages.
struct Vector3 {
    using Value = Vec3;
    static Status read(RecordSource& source, Value& out) {
        float values[3];
        ZEREL_TRY(read_float_array(source, values, 3, "a sequence of 3 f32 values"));
        out = {values[0], values[1], values[2]};
        return {};
    }
    static void write(RecordSink& sink, const Value& value) {
        const float values[3] = {value.x, value.y, value.z};
        write_float_array(sink, values, 3);
    }
};

template <typename E>
struct Enum {
    using Value = E;
    static Status read(RecordSource& source, E& out) {
        const size_t index = ZEREL_TRY(read_unit_variant(source, enum_names(E{})));
        out = static_cast<E>(index);
        return {};
    }
    static void write(RecordSink& sink, E value) { sink.string(enum_name(value)); }
};

template <typename Codec>
struct Optional {
    using Value = std::optional<typename Codec::Value>;
    static Status read(RecordSource& source, Value& out) {
        const bool is_null = ZEREL_TRY(source.take_null());
        if (is_null) {
            out.reset();
            return {};
        }
        typename Codec::Value value{};
        ZEREL_TRY(Codec::read(source, value));
        out = std::move(value);
        return {};
    }
    static void write(RecordSink& sink, const Value& value) {
        if (value) {
            Codec::write(sink, *value);
        } else {
            sink.null();
        }
    }
};

template <typename Codec>
struct List {
    using Value = std::vector<typename Codec::Value>;
    static Status read(RecordSource& source, Value& out) {
        ZEREL_TRY(source.begin_sequence("a sequence"));
        Value items;
        // Room for a value tree's whole list, up to 1 MiB of records; a longer one grows as it is read.
        constexpr size_t kMostReserved = (size_t{1} << 20) / sizeof(typename Codec::Value);
        items.reserve(std::min(source.sequence_length(), kMostReserved));
        for (;;) {
            const bool more = ZEREL_TRY(source.next_element());
            if (!more) break;
            ZEREL_TRY(Codec::read(source, items.emplace_back()));
        }
        out = std::move(items);
        return {};
    }
    static void write(RecordSink& sink, const Value& value) {
        sink.begin_array();
        for (const auto& item : value) Codec::write(sink, item);
        sink.end_array();
    }
};

template <typename Record>
struct Nested {
    using Value = Record;
    static Status read(RecordSource& source, Record& out) { return read_record(source, out); }
    static void write(RecordSink& sink, const Record& value) { write_record(sink, value); }
};

// The codec a field of type T gets unless the table names another.
template <typename T, typename = void>
struct CodecFor {
    using type = Nested<T>;
};
template <>
struct CodecFor<float> {
    using type = F32;
};
template <>
struct CodecFor<bool> {
    using type = Flag;
};
template <>
struct CodecFor<std::string> {
    using type = Text;
};
template <>
struct CodecFor<uint8_t> {
    using type = U8;
};
template <>
struct CodecFor<uint16_t> {
    using type = U16;
};
template <>
struct CodecFor<uint32_t> {
    using type = U32;
};
template <>
struct CodecFor<uint64_t> {
    using type = U64;
};
template <>
struct CodecFor<int32_t> {
    using type = I32;
};
template <size_t N>
struct CodecFor<std::array<float, N>> {
    using type = FloatArray<N>;
};
template <>
struct CodecFor<Vec3> {
    using type = Vector3;
};
template <typename E>
struct CodecFor<E, std::enable_if_t<std::is_enum_v<E>>> {
    using type = Enum<E>;
};
template <typename T>
struct CodecFor<std::optional<T>> {
    using type = Optional<typename CodecFor<T>::type>;
};
template <typename T>
struct CodecFor<std::vector<T>> {
    using type = List<typename CodecFor<T>::type>;
};

// One row of a table: `field("decal_layers", &Object::decal_layers,
// Presence::Defaulted, OmitWhen::EqualsDefault)`; name the codec where the
// member's type does not decide it (`field<Vector3>(...)`, `field<Usize>(...)`).
template <typename Codec = void, typename Record, typename T>
std::unique_ptr<FieldSpec<Record>> field(std::string_view key, T Record::*member,
                                         Presence presence = Presence::Defaulted,
                                         OmitWhen omit = OmitWhen::Never) {
    using C = std::conditional_t<std::is_void_v<Codec>, typename CodecFor<T>::type, Codec>;
    static_assert(std::is_same_v<typename C::Value, T>, "codec does not fit the member type");
    return std::make_unique<MemberField<Record, C>>(key, member, presence, omit);
}

}  // namespace zerel
