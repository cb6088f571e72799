// Traditional PKWARE encryption of ZIP entries: the three keys, the 12-byte encryption header
// with its check byte(s) and password retries, and the keystream.
#pragma once

#include <cstdint>
#include <string>

#include "platform/object.h"
#include "platform/stream.h"
#include "zip/zip_types.h"

// The key update shared by every operation.
void AbUpdateKeys(uint8_t C, uint32_t& Key0, uint32_t& Key1, uint32_t& Key2);

class TAbZDecoder : public TObject {
public:
  // StreamRef: the caller's variable holding the stream, fetched at each use. CheckValue: the
  // entry's CRC-32, whose high byte (and, without SingleByteCheck, the byte below it) the
  // decrypted header must end with.
  TAbZDecoder(const std::string& Password, TStream*& StreamRef, int32_t CheckValue,
              bool SingleByteCheck);

  // Entries with general purpose bit 3 set: writers that put a data descriptor behind the data
  // check with the high byte of the DOS last modification time instead of the CRC-32. After this
  // call a header is also accepted when its byte 11 equals the high byte of LastModFileTime
  // (and, without SingleByteCheck, byte 10 its low byte). Call it only for bit-3 entries; without
  // it the CRC-32 alone is checked.
  void SetModificationTimeCheck(uint16_t LastModFileTime);

  void InitKeys();
  // Reads and checks the header at the stream's position: the password in use first, then,
  // after each failure, the handler's answer, which is asked for retries times at most and
  // always tried. Retries 0: no attempt. True, or EAbZipInvalidPassword.
  bool ReadEncryptionHeader();
  uint8_t DecryptByte() const;
  uint8_t Decode(uint8_t C);
  void DecodeBuffer(void* Buffer, int32_t Count);

  // Writing side.
  uint8_t Encode(uint8_t C);
  void EncodeBuffer(void* Buffer, int32_t Count);
  void WriteEncryptionHeader();

  const std::string& GetPassword() const { return password_; }
  void SetPassword(const std::string& value) { password_ = value; }
  uint8_t GetRetries() const { return retries_; }
  void SetRetries(uint8_t value) { retries_ = value; }

  TAbNeedPasswordEvent OnNeedPassword;

protected:
  // Asks OnNeedPassword (the decoder as Sender); EAbZipInvalidPassword when none is set.
  virtual void DoOnNeedPassword(std::string& NewPassword);

private:
  bool HeaderMatches(int32_t check) const;

  uint32_t key0_ = 0;
  uint32_t key1_ = 0;
  uint32_t key2_ = 0;
  uint8_t encryptionHeader_[Ab_ZipEncryptionHeaderSize] = {};
  int32_t checkValue_;
  bool singleByteCheck_;
  // The modification time placed like a CRC-32's high half, when bit 3 asks for it.
  bool hasTimeCheck_ = false;
  int32_t timeCheckValue_ = 0;
  std::string password_;
  uint8_t retries_ = 3;
  TStream*& streamRef_;
};
