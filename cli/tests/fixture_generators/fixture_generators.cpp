// A stand-in scripts library for the generator child tests: it exports the
// generator function table (unless built without it, or for another
// interface version; one variant repeats keys in its replies) and answers "list" and "generate" requests with
// fixed replies worked out from the request text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Buffer {
    const uint8_t* data;
    size_t len;
    size_t capacity;
};

struct Table {
    const void* own;
    Buffer (*generate)(const uint8_t*, size_t);
    void (*release)(Buffer);
};

std::string object(const std::string& name, int x) {
    return "{\"id\":0,\"name\":\"" + name + "\",\"primitive\":\"Cube\",\"transform\":{\"position\":[" +
           std::to_string(x) +
           ",0,0],\"rotation\":[0,0,0],\"scale\":[1,1,1]},\"material\":{\"color\":[1,1,1],\"metallic\":0,"
           "\"roughness\":0.5,\"emission\":0},\"visible\":true}";
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The integer after "key": in the request, or the fallback.
int number_after(const std::string& request, const std::string& key, int fallback) {
    const size_t at = request.find("\"" + key + "\":");
    return at == std::string::npos ? fallback : std::atoi(request.c_str() + at + key.size() + 3);
}

std::string reply_to(const std::string& request) {
    if (request.find("\"call\":\"list\"") != std::string::npos) {
#ifdef FIXTURE_REPEATED_KEYS
        // A key given twice: the list keeps the last, as its reader does.
        return R"({"ok":[{"name":"pillars","label":"Pillars","doc":"Pillars","doc":"A row of pillars","version":3,"params":[)"
#else
        return R"({"ok":[{"name":"pillars","label":"Pillars","doc":"A row of pillars","version":3,"params":[)"
#endif
               R"({"kind":"int","name":"count","label":"Count","doc":"Copies","min":1,"max":50,"default":3}]},)"
               R"({"name":"echo","params":[{"kind":"entity","name":"source","label":"Source","doc":""},)"
               R"({"kind":"bool","name":"flag","label":"Flag","doc":"On"}]},)"
               R"({"name":"broken"}]})";
    }
    if (request.find("\"op\":\"pillars\"") != std::string::npos) {
        std::string items;
        const int count = number_after(request, "count", 0);
        for (int i = 0; i < count; ++i) {
            if (i > 0) items += ",";
            items += "{\"key\":\"p" + std::to_string(i) +
                     "\",\"object\":" + object("Pillar " + std::to_string(i), i) + "}";
        }
        return "{\"ok\":{\"items\":[" + items + "]}}";
    }
    if (request.find("\"op\":\"echo\"") != std::string::npos) {
        return "{\"ok\":{\"items\":[{\"key\":\"request\",\"object\":" + object("echo", 0) +
               "}],\"echo\":" + quoted(request) + "}}";
    }
#ifdef FIXTURE_REPEATED_KEYS
    return R"({"error":"The generator broke","ok":{"items":[],"items":[]}})";
#else
    return R"({"error":"The generator broke"})";
#endif
}

Buffer generate(const uint8_t* request, size_t len) {
    const std::string text(reinterpret_cast<const char*>(request), len);
    // A library that dies with a message holding a byte that is not UTF-8.
    if (text.find("\"op\":\"garbled\"") != std::string::npos) {
        const char message[] = "garbled \xff reply\n";
        (void)!write(2, message, sizeof message - 1);
        _exit(1);
    }
    const std::string reply = reply_to(text);
    auto* bytes = static_cast<uint8_t*>(std::malloc(reply.size() + 1));
    std::memcpy(bytes, reply.data(), reply.size());
    return Buffer{bytes, reply.size(), reply.size() + 1};
}

void release(Buffer buffer) { std::free(const_cast<uint8_t*>(buffer.data)); }

const Table kTable{nullptr, generate, release};

// Code that runs as soon as the library loads, as a project's own could: with
// ZEREL_FIXTURE_LOAD_MARK set, appends this variant's name to that file.
__attribute__((constructor)) void mark_loaded() {
    const char* mark = std::getenv("ZEREL_FIXTURE_LOAD_MARK");
    if (mark == nullptr) return;
#if defined(FIXTURE_OTHER_ABI)
    const char line[] = "other_abi\n";
#elif defined(FIXTURE_REPEATED_KEYS)
    const char line[] = "repeated_keys\n";
#elif defined(FIXTURE_WITHOUT_EXPORT)
    const char line[] = "no_export\n";
#else
    const char line[] = "full\n";
#endif
    if (FILE* file = std::fopen(mark, "a")) {
        std::fputs(line, file);
        std::fclose(file);
    }
}

}  // namespace

#ifndef FIXTURE_WITHOUT_EXPORT
extern "C" __attribute__((visibility("default"))) const Table* zerel_generators_api(uint32_t version) {
#ifdef FIXTURE_OTHER_ABI
    (void)version;
    return nullptr;
#else
    return version == 1 ? &kTable : nullptr;
#endif
}
#endif

// Something to export when the generator table is left out.
extern "C" __attribute__((visibility("default"))) int fixture_generators_marker() { return 1; }
