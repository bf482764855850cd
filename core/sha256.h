// SHA-256 through OpenSSL, fed in pieces: file hashes of the trust record, keys of cached files.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

struct evp_md_ctx_st;

namespace zerel {

class Sha256 {
public:
    // Fails with "SHA-256 is not available" when OpenSSL cannot provide it.
    static Result<Sha256> start();

    void update(std::string_view bytes);
    // Lower-case hex of the digest of everything fed so far; ends the hash.
    std::string hex_digest();

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };
    explicit Sha256(std::unique_ptr<evp_md_ctx_st, ContextDeleter> context) : context_(std::move(context)) {}

    std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
};

}  // namespace zerel
