/*
 * Signs and verifies header bytes with RSA keys that a holder keeps as DER bytes. The holder
 * guards its bytes with a mutex and hands out copies; the signing and verifying functions turn
 * such a copy into a Crypto++ key through a cache of their own thread. Keys must be loaded before
 * either function can succeed. A missing or undecodable key and a Crypto++ exception all end in
 * the plain failure result, so callers need no exception handling for them.
 */
#include "documents/TraceHeaderSignature.h"

#include <memory>

// Has to stand before md5.h is included: Crypto++ offers MD5 under the name CryptoPP::Weak only
// when this is defined.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>

#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/Profile.h"

namespace {

using Signer = CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::Weak::MD5>::Signer;
using Verifier = CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::Weak::MD5>::Verifier;

const char kSection[] = "Misc";
const char kPrivateKeyValue[] = "TraceHeaderPrivateKeyFile";
const char kPublicKeyValue[] = "TraceHeaderPublicKeyFile";
const char kDefaultPrivateFile[] = "keys/trace-header-private.der";
const char kDefaultPublicFile[] = "keys/trace-header-public.der";
// A key file is a few hundred bytes; anything far larger is not one.
constexpr std::uint64_t kMaxKeyFileSize = 64 * 1024;

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
  platform::File file;
  if (path.empty() || !file.Open(path, platform::File::modeRead | platform::File::shareDenyWrite)) return false;
  std::uint64_t size = file.GetLength();
  // The limit is checked before the buffer is sized, which also keeps the length within the 32
  // bits that Read is given.
  if (size == 0 || size > kMaxKeyFileSize) return false;
  out.resize(static_cast<std::size_t>(size));
  return file.Read(out.data(), static_cast<std::uint32_t>(size)) == size;
}

bool DecodePrivateKey(const std::vector<std::uint8_t>& der, CryptoPP::RSA::PrivateKey& key) {
  try {
    CryptoPP::ByteQueue queue;
    queue.Put(der.data(), der.size());
    queue.MessageEnd();
    // Reads the bare PKCS #1 structure, without an enclosing PKCS #8 wrapper.
    key.BERDecodePrivateKey(queue, false, queue.MaxRetrievable());
    return true;
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

// Accepts a bare RSAPublicKey or a SubjectPublicKeyInfo (the two differ in
// their first inner element: an INTEGER or a SEQUENCE).
bool DecodePublicKey(const std::vector<std::uint8_t>& der, CryptoPP::RSA::PublicKey& key) {
  try {
    CryptoPP::ByteQueue queue;
    queue.Put(der.data(), der.size());
    queue.MessageEnd();
    key.BERDecodePublicKey(queue, false, queue.MaxRetrievable());
    return true;
  } catch (const CryptoPP::Exception&) {
  }
  try {
    // The failed first attempt may have consumed part of its queue, so the second form is read
    // from a fresh one.
    CryptoPP::ByteQueue queue;
    queue.Put(der.data(), der.size());
    queue.MessageEnd();
    key.BERDecode(queue);
    return true;
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

// The key decoded from the DER bytes last asked for on this thread: every
// trace opened checks its header with the same key, and decoding it cost
// as much as the check.
template <class Key>
const Key* DecodedKey(const std::vector<std::uint8_t>& der, bool (*decode)(const std::vector<std::uint8_t>&, Key&)) {
  struct Cache {
    std::vector<std::uint8_t> der;
    std::unique_ptr<Key> key;  // null: the bytes are no key
    bool filled = false;
  };
  // Each Key type has its own cache on each thread, so signing and verifying in turn do not evict
  // each other's key. The returned pointer belongs to the cache and holds until this thread asks
  // for the same type with other bytes.
  thread_local Cache cache;
  if (!cache.filled || cache.der != der) {
    auto key = std::make_unique<Key>();
    // A failed decoding is remembered as null too, so bad bytes are not decoded again on each
    // call.
    cache.key = decode(der, *key) ? std::move(key) : nullptr;
    cache.der = der;
    cache.filled = true;
  }
  return cache.key.get();
}

}  // namespace

TraceHeaderKeyHolder::TraceHeaderKeyHolder(std::vector<std::uint8_t> privateDer,
                                           std::vector<std::uint8_t> publicDer)
    : private_(std::move(privateDer)), public_(std::move(publicDer)) {}

TraceHeaderKeyHolder& TraceHeaderKeyHolder::Default() {
  // The holder is never deleted, so it can still be used while other static objects are destroyed.
  // A failed load is not reported here; it shows later, when signing returns 0 or verifying
  // returns false.
  static TraceHeaderKeyHolder* holder = [] {
    auto* h = new TraceHeaderKeyHolder;
    h->LoadConfigured();
    return h;
  }();
  return *holder;
}

bool TraceHeaderKeyHolder::LoadConfigured() {
  platform::Profile& profile = platform::Profile::User();
  std::string privatePath = profile.GetString(kSection, kPrivateKeyValue);
  std::string publicPath = profile.GetString(kSection, kPublicKeyValue);
  if (privatePath.empty()) privatePath = platform::FindDataFile(kDefaultPrivateFile);
  if (publicPath.empty()) publicPath = platform::FindDataFile(kDefaultPublicFile);
  return LoadFiles(privatePath, publicPath);
}

bool TraceHeaderKeyHolder::LoadFiles(const std::string& privatePath, const std::string& publicPath) {
  std::vector<std::uint8_t> priv;
  std::vector<std::uint8_t> pub;
  bool ok = ReadWholeFile(privatePath, priv);
  // The read stands before "&& ok" so that the public file is read even when the private one
  // failed.
  ok = ReadWholeFile(publicPath, pub) && ok;
  std::lock_guard<std::mutex> guard(mutex_);
  // Both keys are replaced whatever ok says: a missing private file leaves that key empty, while
  // the public key just read can still verify. The files were read before the lock, which covers
  // only the two moves.
  private_ = std::move(priv);
  public_ = std::move(pub);
  return ok;
}

bool TraceHeaderKeyHolder::HasKey(int selector) const {
  std::lock_guard<std::mutex> guard(mutex_);
  // Either half is enough here; the signing and verifying functions find out for themselves
  // whether the half they need can be decoded.
  return selector == kTraceHeaderKey && (!private_.empty() || !public_.empty());
}

std::vector<std::uint8_t> TraceHeaderKeyHolder::PrivateKey() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return private_;
}

std::vector<std::uint8_t> TraceHeaderKeyHolder::PublicKey() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return public_;
}

int SignTraceHeader(const TraceHeaderKeyHolder* keys, const std::uint8_t* data, std::size_t length,
                    std::uint8_t* signature, int selector) {
  if (keys == nullptr || !keys->HasKey(selector)) return 0;
  const CryptoPP::RSA::PrivateKey* key = DecodedKey(keys->PrivateKey(), &DecodePrivateKey);
  if (key == nullptr) return 0;
  try {
    CryptoPP::AutoSeededRandomPool rng;
    Signer signer(*key);
    // The caller's buffer holds 128 bytes, the signature of a 1024-bit key (1024 / 8). A key of
    // another size is refused before anything is written.
    if (signer.MaxSignatureLength() != 128) return 0;
    signer.SignMessage(rng, data, length, signature);
    return 1;
  } catch (const CryptoPP::Exception&) {
    return 0;
  }
}

bool VerifyTraceHeader(const TraceHeaderKeyHolder* keys, const std::uint8_t* data, std::size_t length,
                       const std::uint8_t* signature, int selector) {
  if (keys == nullptr || !keys->HasKey(selector)) return false;
  const CryptoPP::RSA::PublicKey* key = DecodedKey(keys->PublicKey(), &DecodePublicKey);
  if (key == nullptr) return false;
  try {
    Verifier verifier(*key);
    // VerifyMessage is given exactly 128 signature bytes, so a key that expects another length is
    // turned down first.
    if (verifier.SignatureLength() != 128) return false;
    return verifier.VerifyMessage(data, length, signature, 128);
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}
