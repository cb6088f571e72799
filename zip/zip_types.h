// Enumerations and constants of the ZIP format, and the need-password event.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/object.h"

// The bits of the general purpose bit flag that this reader looks at.
inline constexpr uint16_t Ab_ZipFlagEncrypted = 0x0001;  // traditional encryption
inline constexpr uint16_t Ab_ZipFlagOption1 = 0x0002;    // implode: 8K dictionary; deflate: level
inline constexpr uint16_t Ab_ZipFlagOption2 = 0x0004;    // implode: three trees; deflate: level
inline constexpr uint16_t Ab_ZipFlagDataDescriptor = 0x0008;  // sizes and CRC-32 behind the data
inline constexpr uint16_t Ab_ZipFlagUtf8 = 0x0800;            // the name and comment are UTF-8
static_assert(Ab_ZipFlagEncrypted == 1 << 0 && Ab_ZipFlagOption1 == 1 << 1 &&
                  Ab_ZipFlagOption2 == 1 << 2 && Ab_ZipFlagDataDescriptor == 1 << 3 &&
                  Ab_ZipFlagUtf8 == 1 << 11,
              "bits 0 to 3 and 11 of the flag");

// Size of the encryption header in front of the data of an encrypted entry.
inline constexpr int32_t Ab_ZipEncryptionHeaderSize = 12;

enum TAbZipCompressionMethod : uint8_t {
  cmStored = 0,
  cmShrunk = 1,
  cmReduced1 = 2,
  cmReduced2 = 3,
  cmReduced3 = 4,
  cmReduced4 = 5,
  cmImploded = 6,
  cmTokenized = 7,
  cmDeflated = 8,
  cmEnhancedDeflated = 9,
  cmDCLImploded = 10,
  cmBestMethod = 11,
};

enum TAbZipSupportedMethod : uint8_t { smStored = 0, smDeflated = 1, smBestMethod = 2 };

enum TAbZipHostOS : uint8_t {
  hosDOS = 0,
  hosAmiga = 1,
  hosVAX = 2,
  hosUnix = 3,
  hosVMCMS = 4,
  hosAtari = 5,
  hosOS2 = 6,
  hosMacintosh = 7,
  hosZSystem = 8,
  hosCPM = 9,
  hosNTFS = 10,
};

enum TAbZipDictionarySize : uint8_t { dsInvalid = 0, ds4K = 1, ds8K = 2 };

enum TAbZipDeflationOption : uint8_t {
  doInvalid = 0,
  doNormal = 1,
  doMaximum = 2,
  doFast = 3,
  doSuperFast = 4,
};

enum TAbFileType : uint8_t { Binary = 0, Ascii = 1, Unknown = 2 };

// Asked for another password; NewPassword is in-out.
using TAbNeedPasswordEvent = std::function<void(TObject& Sender, std::string& NewPassword)>;
