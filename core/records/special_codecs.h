// Codecs of the few field types that are not plain values: maps keyed by text
// or by object id, generator parameters (whole JSON values) and overrides.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "core/json/json_value.h"
#include "core/records/generator.h"
#include "core/records/record_engine.h"

namespace zerel {

// A JSON object read into an ordered map; a repeated member name keeps the
// later value.
template <typename Codec>
struct StringMap {
    using Value = std::map<std::string, typename Codec::Value>;
    static Status read(RecordSource& source, Value& out) {
        ZEREL_TRY(source.begin_map("a map"));
        Value map;
        std::string_view key;
        for (;;) {
            const bool more = ZEREL_TRY(source.next_key(key));
            if (!more) break;
            typename Codec::Value& item = map[std::string(key)];
            item = {};
            ZEREL_TRY(source.enter_member_value());
            ZEREL_TRY(Codec::read(source, item));
        }
        out = std::move(map);
        return {};
    }
    static void write(RecordSink& sink, const Value& value) {
        sink.begin_object();
        for (const auto& [key, item] : value) {
            sink.key(key);
            Codec::write(sink, item);
        }
        sink.end_object();
    }
};

// A JSON object whose member names are object ids in decimal, read into a map
// kept in ascending numeric order; a repeated id keeps the later value.
template <typename Codec>
struct IdMap {
    using Value = std::map<uint32_t, typename Codec::Value>;
    static Status read(RecordSource& source, Value& out) {
        ZEREL_TRY(source.begin_map("a map"));
        Value map;
        uint64_t id = 0;
        for (;;) {
            const bool more = ZEREL_TRY(
                source.next_integer_key(id, std::numeric_limits<uint32_t>::max(), type_names::kU32));
            if (!more) break;
            typename Codec::Value& item = map[static_cast<uint32_t>(id)];
            item = {};
            ZEREL_TRY(source.enter_member_value());
            ZEREL_TRY(Codec::read(source, item));
        }
        out = std::move(map);
        return {};
    }
    static void write(RecordSink& sink, const Value& value) {
        sink.begin_object();
        for (const auto& [id, item] : value) {
            sink.key(std::to_string(id));
            Codec::write(sink, item);
        }
        sink.end_object();
    }
};

// Generator parameters: a JSON object of whole values of any kind.
struct JsonParams {
    using Value = JsonMap;
    static Status read(RecordSource& source, JsonMap& out);
    static void write(RecordSink& sink, const JsonMap& value);
};

// An override: "deleted", "detached", {"patch": value}, {"deleted": null}, ...
struct OverrideCodec {
    using Value = Override;
    static Status read(RecordSource& source, Override& out);
    static void write(RecordSink& sink, const Override& value);
};

}  // namespace zerel
