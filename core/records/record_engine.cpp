// The parts of the record engine that do not depend on the record type.
#include "core/records/record_engine.h"

namespace zerel {

// Looks up names and moves unit variants and fixed-length float arrays between JSON and memory for
// the record engine's codecs. Lookups return the first exact match, and the failing step's error
// is passed to the caller.
std::optional<size_t> find_name(NameList names, std::string_view name) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return std::nullopt;
}

Result<size_t> read_unit_variant(RecordSource& source, NameList names) {
    const RecordSource::Variant variant = ZEREL_TRY(source.begin_variant());
    const std::optional<size_t> index = find_name(names, variant.name);
    if (!index) return source.error_here(unknown_variant_message(variant.name, names));
    // A plain string is already complete; the form {"name": null} still needs its null read and
    // its object closed.
    if (variant.has_data) {
        ZEREL_TRY(source.enter_member_value());
        ZEREL_TRY(source.read_unit());
        ZEREL_TRY(source.end_variant());
    }
    return *index;
}

Status read_float_array(RecordSource& source, float* out, size_t n, std::string_view expected) {
    ZEREL_TRY(source.begin_sequence(expected));
    for (size_t i = 0; i < n; ++i) {
        const bool more = ZEREL_TRY(source.next_element());
        // Two elements where n is 3 are reported as length 2; the floats already read stay in
        // `out`.
        if (!more) return source.error_here(invalid_length_message(i, expected));
        ZEREL_TRY(source.read_f32(out[i]));
    }
    return source.end_sequence();
}

void write_float_array(RecordSink& sink, const float* values, size_t n) {
    sink.begin_array();
    for (size_t i = 0; i < n; ++i) sink.f32(values[i]);
    sink.end_array();
}

}  // namespace zerel
