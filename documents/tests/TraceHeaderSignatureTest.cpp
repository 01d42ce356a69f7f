/*
 * Signs a 1024-byte trace header with an RSA key pair and checks that the 128-byte signature
 * matches that header and no altered one. Most tests take the same path: SampleHeader fills a
 * header, SignTraceHeader writes the signature into a separate buffer, and VerifyTraceHeader reads
 * both back with a key holder. The fixture's holder is shared by the tests, so other pairs go into
 * holders of their own. Helpers re-encode the public key and move bytes through files, for the
 * configured key files and for the openssl command, which serves as an independent judge.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "documents/TraceFileHeader.h"
#include "documents/TraceHeaderSignature.h"
#include "platform/core/Folders.h"
#include "platform/core/Profile.h"
#include "tools/testsupport/TestFolder.h"

namespace {

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// DER: tag, length, content.
std::vector<std::uint8_t> Der(std::uint8_t tag, const std::vector<std::uint8_t>& content) {
  std::vector<std::uint8_t> out{tag};
  std::size_t n = content.size();
  // DER writes lengths below 128 in one byte; above that, a first byte of 0x81 or 0x82 tells how
  // many length bytes follow, high byte first. So 100 becomes 64, 200 becomes 81 C8 and 300
  // becomes 82 01 2C. Content must stay below 65536 bytes, as two length bytes are the most
  // written here.
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// Wraps a PKCS #1 RSAPublicKey in an X.509 SubjectPublicKeyInfo.
std::vector<std::uint8_t> ToSubjectPublicKeyInfo(const std::vector<std::uint8_t>& rsaPublicKey) {
  std::vector<std::uint8_t> algorithm = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};
  // The content of a BIT STRING starts with the number of unused bits in its last byte; the key is
  // whole bytes, hence 0.
  std::vector<std::uint8_t> bits{0x00};
  bits.insert(bits.end(), rsaPublicKey.begin(), rsaPublicKey.end());
  std::vector<std::uint8_t> content = Der(0x30, algorithm);
  std::vector<std::uint8_t> bitString = Der(0x03, bits);
  content.insert(content.end(), bitString.begin(), bitString.end());
  return Der(0x30, content);
}

TraceFileHeader SampleHeader() {
  TraceFileHeader h;
  h.SetItemCount(1234);
  h.SetText(TraceHeaderField::kComment, 128, "a comment");
  // Offset and length are set before signing because they lie inside the signed 1024 bytes;
  // setting them afterwards would break the signature.
  h.SetI32(TraceHeaderField::kSignatureOffset, 4096);
  h.SetI32(TraceHeaderField::kSignatureLength, 128);
  return h;
}

class TraceHeaderSignatureTest : public ::testing::Test {
 protected:
  TraceHeaderKeyHolder& keys = TraceHeaderKeyHolder::Default();
};

TEST_F(TraceHeaderSignatureTest, TheDefaultPairComesFromTheDataFolder) {
  EXPECT_TRUE(keys.HasKey(TraceHeaderKeyHolder::kTraceHeaderKey));
  EXPECT_FALSE(keys.HasKey(1));
  EXPECT_EQ(keys.PublicKey(), ReadFile(platform::FindDataFile("keys/trace-header-public.der")));
}

TEST_F(TraceHeaderSignatureTest, SameHeaderSignedTwiceGivesTheSameSignature) {
  TraceFileHeader h = SampleHeader();
  std::array<std::uint8_t, 128> a{}, b{};
  ASSERT_EQ(SignTraceHeader(&keys, h.Data(), 1024, a.data()), 1);
  ASSERT_EQ(SignTraceHeader(&keys, h.Data(), 1024, b.data()), 1);
  // Equality can be demanded because this kind of RSA signature pads its digest with fixed bytes,
  // without a random part.
  EXPECT_EQ(a, b);
  EXPECT_TRUE(VerifyTraceHeader(&keys, h.Data(), 1024, a.data()));
}

TEST_F(TraceHeaderSignatureTest, AnyChangedByteFailsVerification) {
  TraceFileHeader h = SampleHeader();
  std::array<std::uint8_t, 128> sig{};
  ASSERT_EQ(SignTraceHeader(&keys, h.Data(), 1024, sig.data()), 1);
  // The first and last offsets, 0 and 1023, show that the signature covers the header from end to
  // end. Each turn starts from a fresh copy, so exactly one bit differs.
  for (int offset : {0, 77, 220, 234, 559, 563, 1023}) {
    TraceFileHeader changed = h;
    changed.Data()[offset] ^= 0x01;
    EXPECT_FALSE(VerifyTraceHeader(&keys, changed.Data(), 1024, sig.data())) << offset;
  }
  std::array<std::uint8_t, 128> zero{};
  EXPECT_FALSE(VerifyTraceHeader(&keys, h.Data(), 1024, zero.data()));
}

TEST_F(TraceHeaderSignatureTest, BothPublicKeyFormsAreAccepted) {
  TraceFileHeader h = SampleHeader();
  std::array<std::uint8_t, 128> sig{};
  ASSERT_EQ(SignTraceHeader(&keys, h.Data(), 1024, sig.data()), 1);
  TraceHeaderKeyHolder pkcs1(keys.PrivateKey(), keys.PublicKey());
  TraceHeaderKeyHolder x509(keys.PrivateKey(), ToSubjectPublicKeyInfo(keys.PublicKey()));
  EXPECT_TRUE(VerifyTraceHeader(&pkcs1, h.Data(), 1024, sig.data()));
  EXPECT_TRUE(VerifyTraceHeader(&x509, h.Data(), 1024, sig.data()));
}

TEST_F(TraceHeaderSignatureTest, NoPairMeansNoSignatureAndNoMatch) {
  TraceFileHeader h = SampleHeader();
  std::array<std::uint8_t, 128> sig{};
  TraceHeaderKeyHolder empty;
  EXPECT_EQ(SignTraceHeader(&empty, h.Data(), 1024, sig.data()), 0);
  EXPECT_EQ(SignTraceHeader(nullptr, h.Data(), 1024, sig.data()), 0);
  // The last argument picks the key; the default holder has none under 5, so signing fails
  // although the holder itself is usable.
  EXPECT_EQ(SignTraceHeader(&keys, h.Data(), 1024, sig.data(), 5), 0);
  // A valid signature is made first, so that the refusals below come from the keys and not from a
  // bad signature.
  ASSERT_EQ(SignTraceHeader(&keys, h.Data(), 1024, sig.data()), 1);
  EXPECT_FALSE(VerifyTraceHeader(&empty, h.Data(), 1024, sig.data()));
  EXPECT_FALSE(VerifyTraceHeader(&keys, h.Data(), 1024, sig.data(), 5));
  TraceHeaderKeyHolder garbage({1, 2, 3}, {4, 5, 6});
  // The failed call gets the buffer with the good signature and must leave it untouched, since it
  // is compared and verified again below.
  EXPECT_EQ(SignTraceHeader(&garbage, h.Data(), 1024, sig.data()), 0);
  EXPECT_FALSE(VerifyTraceHeader(&garbage, h.Data(), 1024, sig.data()));
  // Each call uses the keys it is given, whatever was used before it.
  std::array<std::uint8_t, 128> again{};
  EXPECT_EQ(SignTraceHeader(&keys, h.Data(), 1024, again.data()), 1);
  EXPECT_EQ(again, sig);
  EXPECT_TRUE(VerifyTraceHeader(&keys, h.Data(), 1024, sig.data()));
}

TEST_F(TraceHeaderSignatureTest, TheProfileNamesOtherKeyFiles) {
  testsupport::TestFolder tmp;
  const std::string folder = tmp.path();
  // The other encoding makes the file differ from the default public key, so the comparison below
  // proves that the bytes came from the file, and that they are kept as read.
  std::vector<std::uint8_t> pub = ToSubjectPublicKeyInfo(keys.PublicKey());
  std::vector<std::uint8_t> priv = keys.PrivateKey();
  WriteFile(folder + "/pub.der", pub.data(), pub.size());
  WriteFile(folder + "/priv.der", priv.data(), priv.size());
  platform::Profile& profile = platform::Profile::User();
  profile.WriteString("Misc", "TraceHeaderPublicKeyFile", folder + "/pub.der");
  profile.WriteString("Misc", "TraceHeaderPrivateKeyFile", folder + "/priv.der");
  TraceHeaderKeyHolder configured;
  EXPECT_TRUE(configured.LoadConfigured());
  EXPECT_EQ(configured.PublicKey(), pub);
  // The user profile outlives this holder; entries left behind would point later loads at files
  // that are about to be deleted.
  profile.RemoveKey("Misc", "TraceHeaderPublicKeyFile");
  profile.RemoveKey("Misc", "TraceHeaderPrivateKeyFile");
  std::filesystem::remove_all(folder);
}

// Outside reference: OpenSSL verifies what the program signed and shows the
// MD5 DigestInfo inside the signature.
TEST_F(TraceHeaderSignatureTest, OpenSslVerifiesTheSignature) {
  if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl not installed";
  testsupport::TestFolder tmp;
  const std::string folder = tmp.path();
  TraceFileHeader h = SampleHeader();
  std::array<std::uint8_t, 128> sig{};
  ASSERT_EQ(SignTraceHeader(&keys, h.Data(), 1024, sig.data()), 1);
  WriteFile(folder + "/header.bin", h.Data(), 1024);
  WriteFile(folder + "/sig.bin", sig.data(), sig.size());
  std::vector<std::uint8_t> pub = keys.PublicKey();
  WriteFile(folder + "/pub.der", pub.data(), pub.size());
  // The holder's key is in PKCS #1 form, which openssl reads only when told so; the PEM file made
  // here serves both commands below.
  std::string convert = "openssl rsa -pubin -RSAPublicKey_in -inform DER -in " + folder +
                        "/pub.der -outform PEM -out " + folder + "/pub.pem 2>/dev/null";
  ASSERT_EQ(std::system(convert.c_str()), 0);
  std::string verify = "openssl dgst -md5 -verify " + folder + "/pub.pem -signature " + folder +
                       "/sig.bin " + folder + "/header.bin > " + folder + "/out.txt 2>&1";
  EXPECT_EQ(std::system(verify.c_str()), 0);
  std::ifstream out(folder + "/out.txt");
  std::string line;
  std::getline(out, line);
  EXPECT_EQ(line, "Verified OK");
  // Without a digest option, pkeyutl strips the padding and writes out what was signed, here the
  // whole DigestInfo.
  std::string recover = "openssl pkeyutl -verifyrecover -pubin -inkey " + folder + "/pub.pem -in " + folder +
                        "/sig.bin -out " + folder + "/digestinfo.bin 2>/dev/null";
  ASSERT_EQ(std::system(recover.c_str()), 0);
  std::vector<std::uint8_t> info = ReadFile(folder + "/digestinfo.bin");
  const std::vector<std::uint8_t> md5Prefix = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                               0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
  // 18 prefix bytes and a 16-byte MD5 digest make 34. The size is asserted first because the
  // comparison below reads 18 bytes from info without checking its end.
  ASSERT_EQ(info.size(), 34u);
  EXPECT_TRUE(std::equal(md5Prefix.begin(), md5Prefix.end(), info.begin()));
  std::filesystem::remove_all(folder);
}

}  // namespace
