// The digital signature of a trace file's header: RSASSA-PKCS1-v1_5 over
// MD5 with a 1024-bit RSA key pair (128-byte signature). The key holder
// carries the DER bytes of the pair; the default pair is the program's data
// files "keys/trace-header-private.der" and "keys/trace-header-public.der",
// which the profile ("Misc" "TraceHeaderPrivateKeyFile" and
// "TraceHeaderPublicKeyFile") may name instead. Key bytes are never logged or
// shown. Any thread: each thread keeps the keys it decoded last.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TraceHeaderKeyHolder {
 public:
  // The selector of the pair that trace headers use.
  static constexpr int kTraceHeaderKey = 0;

  TraceHeaderKeyHolder() = default;
  // A pair given as DER bytes: the private key as a PKCS #1 RSAPrivateKey,
  // the public key as a PKCS #1 RSAPublicKey or an X.509
  // SubjectPublicKeyInfo.
  TraceHeaderKeyHolder(std::vector<std::uint8_t> privateDer, std::vector<std::uint8_t> publicDer);

  // The pair every document uses unless given another: read once from the
  // files the profile names, else from the installed data files.
  static TraceHeaderKeyHolder& Default();
  // Reads the pair from the configured files; false when a file is missing.
  bool LoadConfigured();
  // Reads a pair from two files; false when either cannot be read.
  bool LoadFiles(const std::string& privatePath, const std::string& publicPath);

  bool HasKey(int selector) const;
  // Copies of the DER bytes (for the signing and verifying calls).
  std::vector<std::uint8_t> PrivateKey() const;
  std::vector<std::uint8_t> PublicKey() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> private_;
  std::vector<std::uint8_t> public_;
};

// Signs length bytes with the private key of the selected pair into
// signature (128 bytes for the 1024-bit key); 1 when signed, 0 when the
// selector names no pair or the key cannot be used.
int SignTraceHeader(const TraceHeaderKeyHolder* keys, const std::uint8_t* data, std::size_t length,
                    std::uint8_t* signature, int selector = TraceHeaderKeyHolder::kTraceHeaderKey);
// True when the signature (128 bytes) matches length bytes under the public
// key of the selected pair.
bool VerifyTraceHeader(const TraceHeaderKeyHolder* keys, const std::uint8_t* data, std::size_t length,
                       const std::uint8_t* signature,
                       int selector = TraceHeaderKeyHolder::kTraceHeaderKey);
