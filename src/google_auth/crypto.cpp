#include "google_auth/crypto.hpp"

#include <dlfcn.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <climits>

namespace google_auth {

// Exactly the functions the mode calls, resolved from the loaded library.
struct Crypto::Library {
  void* handle = nullptr;
  decltype(&::EVP_sha256) sha256 = nullptr;
  decltype(&::EVP_Digest) digest = nullptr;
  decltype(&::BN_bin2bn) bn_from_bytes = nullptr;
  decltype(&::BN_free) bn_free = nullptr;
  decltype(&::OSSL_PARAM_BLD_new) params_new = nullptr;
  decltype(&::OSSL_PARAM_BLD_push_BN) params_push_bn = nullptr;
  decltype(&::OSSL_PARAM_BLD_to_param) params_build = nullptr;
  decltype(&::OSSL_PARAM_BLD_free) params_builder_free = nullptr;
  decltype(&::OSSL_PARAM_free) params_free = nullptr;
  decltype(&::EVP_PKEY_CTX_new_from_name) key_context_new = nullptr;
  decltype(&::EVP_PKEY_CTX_free) key_context_free = nullptr;
  decltype(&::EVP_PKEY_fromdata_init) key_from_data_init = nullptr;
  decltype(&::EVP_PKEY_fromdata) key_from_data = nullptr;
  decltype(&::EVP_PKEY_free) key_free = nullptr;
  decltype(&::EVP_MD_CTX_new) digest_context_new = nullptr;
  decltype(&::EVP_MD_CTX_free) digest_context_free = nullptr;
  decltype(&::EVP_DigestVerifyInit) verify_init = nullptr;
  decltype(&::EVP_DigestVerify) verify = nullptr;
  decltype(&::ERR_clear_error) clear_errors = nullptr;

  Library() = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
    if (handle) ::dlclose(handle);
  }

  // An RSA public key of the library, to be freed through it; null when it cannot be made.
  EVP_PKEY* public_key(std::string_view modulus, std::string_view exponent) const;
};

namespace {

template <typename Function>
bool resolve(void* handle, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(::dlsym(handle, name));
  return slot != nullptr;
}

bool resolve_all(Crypto::Library& c) {
  void* h = c.handle;
  return resolve(h, "EVP_sha256", c.sha256) && resolve(h, "EVP_Digest", c.digest) &&
         resolve(h, "BN_bin2bn", c.bn_from_bytes) && resolve(h, "BN_free", c.bn_free) &&
         resolve(h, "OSSL_PARAM_BLD_new", c.params_new) &&
         resolve(h, "OSSL_PARAM_BLD_push_BN", c.params_push_bn) &&
         resolve(h, "OSSL_PARAM_BLD_to_param", c.params_build) &&
         resolve(h, "OSSL_PARAM_BLD_free", c.params_builder_free) &&
         resolve(h, "OSSL_PARAM_free", c.params_free) &&
         resolve(h, "EVP_PKEY_CTX_new_from_name", c.key_context_new) &&
         resolve(h, "EVP_PKEY_CTX_free", c.key_context_free) &&
         resolve(h, "EVP_PKEY_fromdata_init", c.key_from_data_init) &&
         resolve(h, "EVP_PKEY_fromdata", c.key_from_data) &&
         resolve(h, "EVP_PKEY_free", c.key_free) &&
         resolve(h, "EVP_MD_CTX_new", c.digest_context_new) &&
         resolve(h, "EVP_MD_CTX_free", c.digest_context_free) &&
         resolve(h, "EVP_DigestVerifyInit", c.verify_init) &&
         resolve(h, "EVP_DigestVerify", c.verify) && resolve(h, "ERR_clear_error", c.clear_errors);
}

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::optional<Crypto> Crypto::load(const char* name) {
  auto library = std::make_shared<Library>();
  // Local: nothing else in the process should find its symbols by accident. Now: a function that
  // is missing fails here, not at its first call.
  library->handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!library->handle || !resolve_all(*library)) return std::nullopt;
  return Crypto(std::move(library));
}

std::optional<std::string> Crypto::sha256(std::string_view bytes) const {
  const Library& c = *library_;
  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int length = 0;
  if (c.digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &length,
               c.sha256(), nullptr) != 1 ||
      length != 32) {
    c.clear_errors();
    return std::nullopt;
  }
  digest.resize(length);
  return digest;
}

EVP_PKEY* Crypto::Library::public_key(std::string_view modulus, std::string_view exponent) const {
  if (modulus.size() > INT_MAX || exponent.size() > INT_MAX) return nullptr;
  BIGNUM* n = bn_from_bytes(bytes_of(modulus), static_cast<int>(modulus.size()), nullptr);
  BIGNUM* e = bn_from_bytes(bytes_of(exponent), static_cast<int>(exponent.size()), nullptr);
  OSSL_PARAM_BLD* builder = params_new();
  OSSL_PARAM* params = nullptr;
  if (n && e && builder && params_push_bn(builder, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
      params_push_bn(builder, OSSL_PKEY_PARAM_RSA_E, e) == 1)
    params = params_build(builder);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* context = params ? key_context_new(nullptr, "RSA", nullptr) : nullptr;
  if (context && key_from_data_init(context) == 1 &&
      key_from_data(context, &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
    key = nullptr;
  key_context_free(context);
  params_free(params);
  params_builder_free(builder);
  bn_free(e);
  bn_free(n);
  return key;
}

bool Crypto::verify_rs256(std::string_view modulus, std::string_view exponent,
                          std::string_view input, std::string_view signature) const {
  const Library& c = *library_;
  EVP_PKEY* key = c.public_key(modulus, exponent);
  EVP_MD_CTX* context = key ? c.digest_context_new() : nullptr;
  const bool verified =
      context && c.verify_init(context, nullptr, c.sha256(), nullptr, key) == 1 &&
      c.verify(context, bytes_of(signature), signature.size(), bytes_of(input), input.size()) == 1;
  c.digest_context_free(context);
  c.key_free(key);
  // A refusal leaves its reasons queued in the library's error list; none of them is ever read.
  c.clear_errors();
  return verified;
}

}  // namespace google_auth
