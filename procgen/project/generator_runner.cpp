// One project generator child run.
#include "procgen/project/generator_runner.h"

#include <filesystem>

#include "core/fs/temp_file.h"
#include "core/json/json_writer.h"
#include "core/process/process.h"
#include "core/scene/unicode_text.h"
#include "core/utf8.h"
#include "procgen/records/gen_writers.h"

namespace zerel {

namespace {

std::string exit_status_text(const ProcessOutput& output) {
    if (output.exit_code) {
        const uint32_t code = static_cast<uint32_t>(*output.exit_code);
        if (code & 0x80000000u) return fmt::format("exit code: 0x{:x}", code);
        return fmt::format("exit code: {}", code);
    }
    return fmt::format("signal: {}", output.term_signal.value_or(0));
}

}  // namespace

GeneratorRunner GeneratorRunner::make(std::filesystem::path program, std::vector<std::string> args,
                                      std::filesystem::path library) {
    return GeneratorRunner{std::move(program), std::move(args), std::move(library)};
}

GeneratorRunner GeneratorRunner::with_limits(std::filesystem::path program, std::vector<std::string> args,
                                             std::filesystem::path library, std::chrono::milliseconds timeout,
                                             uint64_t max_output) {
    return GeneratorRunner{std::move(program), std::move(args), std::move(library), timeout, max_output};
}

Error generator_contract_error(Error cause) {
    return std::move(cause).context("Generator result does not match the contract");
}

Result<JsonValue> GeneratorRunner::run(const JsonValue& request, ReplyKeys keys) const {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) return Error(ec.message());
    // Dropping the file at any return below removes it.
    TempFile file = ZEREL_TRY(TempFile::create(folder, kGeneratorRequestTempName));
    ZEREL_TRY(file.write_all(json_to_compact_text(request)));

    ProcessRequest process;
    process.program = program.string();
    process.args = args;
    process.args.insert(process.args.end(), {"--lib", library.string(), "--request", file.path().string()});
    process.stdout_cap = max_output;
    process.stderr_cap = kGeneratorErrorTextLimit;
    process.timeout = timeout;
    process.kill_process_group = true;
    Result<ProcessOutput> ran = run_process(process);
    if (!ran.ok())
        return ran.error().context(fmt::format("Starting the generator runner {}", program.string()));
    const ProcessOutput& output = ran.value();

    if (output.timed_out) {
        return make_error("Generator timed out after {} s",
                          std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
    }
    if (output.stdout_capped) return make_error("Generator output exceeds {} MiB", max_output / 1048576);
    if (output.exit_code != 0) {
        return make_error("Generator process failed ({}): {}", exit_status_text(output),
                          trim_unicode_whitespace(decode_utf8_lossy(output.stderr_bytes)));
    }
    JsonValue reply = ZEREL_TRY(check_generator_json(parse_json_bytes(output.stdout_bytes)));
    if (reply.kind() != JsonValue::Kind::kObject) return JsonValue();
    // The library's own failure is its answer, whatever else the reply holds.
    if (const JsonValue* error = reply.as_object().find("error");
        error != nullptr && error->kind() == JsonValue::Kind::kString) {
        return Error(error->as_string());
    }
    // The value tree keeps the last of a repeated key; a generate result's reader refuses it instead.
    if (keys == ReplyKeys::kUnique) {
        if (Status unique = check_unique_keys(output.stdout_bytes); !unique.ok())
            return generator_contract_error(unique.error());
    }
    if (const JsonValue* ok = reply.as_object().find("ok")) return *ok;
    return JsonValue();
}

}  // namespace zerel
