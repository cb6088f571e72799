/*
 * Derives three 32-bit keys from a password and uses them to encrypt or decrypt ZIP entry data in
 * place, one byte at a time. Each keystream byte comes from the third key, and the plain byte is
 * then folded into all three keys, so both directions stay in step only if bytes are handled in
 * order from the same start. Reading or writing the encryption header resets the keys and leaves
 * them advanced past it. The entry's data must follow with no further reset.
 */
#include "zip/zip_decoder.h"

#include <random>

#include "archive/crc.h"
#include "archive/exceptions.h"

void AbUpdateKeys(uint8_t C, uint32_t& Key0, uint32_t& Key1, uint32_t& Key2) {
  Key0 = AbUpdateCRC32(C, Key0);
  // Each key feeds the next, so the order matters: this uses the Key0 just updated, and Key2 takes
  // the top byte of the new Key1.
  Key1 = (Key1 + (Key0 & 0xFF)) * 134775813u + 1;
  Key2 = AbUpdateCRC32(static_cast<uint8_t>(Key1 >> 24), Key2);
}

TAbZDecoder::TAbZDecoder(const std::string& Password, TStream*& StreamRef, int32_t CheckValue,
                         bool SingleByteCheck)
    : checkValue_(CheckValue), singleByteCheck_(SingleByteCheck), password_(Password),
      streamRef_(StreamRef) {}

void TAbZDecoder::SetModificationTimeCheck(uint16_t LastModFileTime) {
  hasTimeCheck_ = true;
  // Widened before the shift so a high time bit cannot land in a signed int's sign bit. 0x7A3C
  // becomes 0x7A3C0000, which HeaderMatches compares as 0x7A and 0x3C.
  timeCheckValue_ = static_cast<int32_t>(static_cast<uint32_t>(LastModFileTime) << 16);
}

// A password set later has no effect on the keys until this runs again.
void TAbZDecoder::InitKeys() {
  key0_ = 0x12345678;
  key1_ = 0x23456789;
  key2_ = 0x34567890;
  for (char c : password_) AbUpdateKeys(static_cast<uint8_t>(c), key0_, key1_, key2_);
}

uint8_t TAbZDecoder::DecryptByte() const {
  const uint32_t t = (key2_ | 2) & 0xFFFF;
  // With key2_ at 0x34567890, t is 0x7892 and the product's second byte is 0xAB. t has 16 bits, so
  // the product fits in 32.
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

uint8_t TAbZDecoder::Decode(uint8_t C) {
  const auto plain = static_cast<uint8_t>(C ^ DecryptByte());
  AbUpdateKeys(plain, key0_, key1_, key2_);
  return plain;
}

// Same steps as Decode, written out, so a change to DecryptByte or AbUpdateKeys must be made here
// too. The keys are stored back at the end, so data may be split over several calls.
void TAbZDecoder::DecodeBuffer(void* Buffer, int32_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  // The keys live in registers for the whole buffer.
  uint32_t k0 = key0_, k1 = key1_, k2 = key2_;
  for (int32_t i = 0; i < Count; ++i) {
    const uint32_t t = (k2 | 2) & 0xFFFF;
    const auto plain = static_cast<uint8_t>(p[i] ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8));
    p[i] = plain;
    k0 = AbCrc32Table[(k0 ^ plain) & 0xFF] ^ (k0 >> 8);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = AbCrc32Table[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
  }
  key0_ = k0;
  key1_ = k1;
  key2_ = k2;
}

bool TAbZDecoder::HeaderMatches(int32_t check) const {
  const auto value = static_cast<uint32_t>(check);
  if (encryptionHeader_[11] != static_cast<uint8_t>(value >> 24)) return false;
  return singleByteCheck_ || encryptionHeader_[10] == static_cast<uint8_t>(value >> 16);
}

bool TAbZDecoder::ReadEncryptionHeader() {
  if (retries_ == 0) throw EAbZipInvalidPassword();
  // Taken once, because each attempt must rewind to the same header.
  const int32_t start = streamRef_->Position();
  auto attempt = [&] {
    InitKeys();
    TStream& s = *streamRef_;
    s.SetPosition(start);
    // The count is not checked: a short header simply fails the check.
    s.Read(encryptionHeader_, Ab_ZipEncryptionHeaderSize);
    for (uint8_t& b : encryptionHeader_) b = Decode(b);
    return HeaderMatches(checkValue_) || (hasTimeCheck_ && HeaderMatches(timeCheckValue_));
  };
  // The handler is asked after each failed attempt, retries times at most, and every answer
  // it gives is tried: a right password typed at the last prompt must not be thrown away.
  bool matched = attempt();
  for (uint32_t asked = 0; !matched && asked < retries_; ++asked) {
    // Passes password_ itself, so the answer is what InitKeys uses in the next attempt. With
    // retries_ at 3 there are up to four attempts.
    DoOnNeedPassword(password_);
    matched = attempt();
  }
  if (!matched) throw EAbZipInvalidPassword();
  return true;
}

void TAbZDecoder::DoOnNeedPassword(std::string& NewPassword) {
  if (!OnNeedPassword) throw EAbZipInvalidPassword();
  OnNeedPassword(*this, NewPassword);
}

uint8_t TAbZDecoder::Encode(uint8_t C) {
  const auto cipher = static_cast<uint8_t>(C ^ DecryptByte());
  // Updates with the plain byte C, not the cipher byte, as Decode does.
  AbUpdateKeys(C, key0_, key1_, key2_);
  return cipher;
}

void TAbZDecoder::EncodeBuffer(void* Buffer, int32_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  for (int32_t i = 0; i < Count; ++i) p[i] = Encode(p[i]);
}

void TAbZDecoder::WriteEncryptionHeader() {
  std::random_device device;
  std::mt19937 generator(device());
  std::uniform_int_distribution<int> byteValue(0, 255);
  uint8_t header[Ab_ZipEncryptionHeaderSize];
  InitKeys();
  for (int i = 0; i < 10; ++i) {
    const auto r = static_cast<uint8_t>(byteValue(generator));
    header[i] = static_cast<uint8_t>(DecryptByte() ^ r);
    AbUpdateKeys(r, key0_, key1_, key2_);
  }
  // The ten random bytes were encrypted once above. The header proper is encrypted from fresh
  // keys, because the reader starts decoding there.
  InitKeys();
  for (int i = 0; i < 10; ++i) header[i] = Encode(header[i]);
  const auto value = static_cast<uint32_t>(checkValue_);
  // A check value of 0x12345678 puts 0x34 in byte 10 and 0x12 in byte 11, the places HeaderMatches
  // looks at.
  header[10] = Encode(static_cast<uint8_t>(value >> 16));
  header[11] = Encode(static_cast<uint8_t>(value >> 24));
  streamRef_->WriteBuffer(header, Ab_ZipEncryptionHeaderSize);
}
