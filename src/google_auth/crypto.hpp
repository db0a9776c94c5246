#pragma once
// OpenSSL's libcrypto, loaded when the sign-in mode needs it rather than linked. Linked in, it
// would be mapped and relocated at every start of the program, the server mode's included, which
// never uses it. Its header gives the types and constants; the functions are called through a
// table resolved once from the loaded library.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace google_auth {

class Crypto {
 public:
  // The library's file name as the dynamic loader looks it up.
  static constexpr const char* kLibraryName = "libcrypto.so.3";

  // Loads the library and resolves every function the mode calls; none when it cannot be loaded
  // or lacks one of them.
  static std::optional<Crypto> load(const char* name = kLibraryName);

  // The SHA-256 digest of the bytes (32 bytes); none when the library fails to make it.
  std::optional<std::string> sha256(std::string_view bytes) const;

  // Whether `signature` is an RSASSA-PKCS1-v1_5 signature with SHA-256 of `input` under the
  // public key (`modulus`, `exponent`), both unsigned big-endian bytes. Any failure of the
  // library counts as a signature that does not verify.
  bool verify_rs256(std::string_view modulus, std::string_view exponent, std::string_view input,
                    std::string_view signature) const;

  struct Library;

 private:
  explicit Crypto(std::shared_ptr<const Library> library) : library_(std::move(library)) {}
  std::shared_ptr<const Library> library_;  // shared by the copies; unloaded with the last
};

}  // namespace google_auth
