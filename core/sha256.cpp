// SHA-256 through OpenSSL's EVP interface.
#include "core/sha256.h"

#include <openssl/evp.h>

#include <array>

namespace zerel {

// Wraps an OpenSSL digest context owned by the object: start creates and initialises it, update
// feeds it in pieces of any size, and hex_digest finalises it, so nothing may be fed afterwards.
void Sha256::ContextDeleter::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Result<Sha256> Sha256::start() {
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return Error("SHA-256 is not available");
    return Sha256(std::move(context));
}

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()); }

std::string Sha256::hex_digest() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest.data(), &length);
    std::string hex;
    hex.reserve(2 * length);
    // Padding to two digits keeps leading zeros: byte 10 becomes 0a, and 32 bytes give 64
    // characters.
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

}  // namespace zerel
