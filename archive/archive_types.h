// Enumerations, option sets and event types of the archive model.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "archive/archive_item.h"
#include "archive/exceptions.h"
#include "platform/object.h"
#include "platform/stream.h"

enum TAbArchiveStatus : uint8_t { asInvalid = 0, asIdle = 1, asBusy = 2 };

// The kind of step that is confirmed or has failed.
enum TAbProcessType : uint8_t {
  ptAdd = 0,
  ptDelete = 1,
  ptExtract = 2,
  ptFreshen = 3,
  ptMove = 4,
  ptReplace = 5,
};

// The kind of a log entry; a process type maps to the log type of the same number.
enum TAbLogType : uint8_t {
  ltAdd = 0,
  ltDelete = 1,
  ltExtract = 2,
  ltFreshen = 3,
  ltMove = 4,
  ltReplace = 5,
  ltStart = 6,
};

enum TAbExtractOption : uint8_t { eoCreateDirs = 0, eoRestorePath = 1 };

enum TAbStoreOption : uint8_t {
  soStripDrive = 0,
  soStripPath = 1,
  soRemoveDots = 2,
  soRecurse = 3,
  soFreshen = 4,
  soReplace = 5,
};

// A set of up to eight options in one byte: bit n is set when the option of value n is in it.
template <typename E>
class TAbOptionSet {
public:
  constexpr TAbOptionSet() = default;
  constexpr TAbOptionSet(std::initializer_list<E> values) {
    for (const E v : values) Include(v);
  }
  static constexpr TAbOptionSet FromBits(uint8_t bits) {
    TAbOptionSet s;
    s.bits_ = bits;
    return s;
  }

  constexpr bool Contains(E value) const { return (bits_ & Bit(value)) != 0; }
  constexpr void Include(E value) { bits_ = static_cast<uint8_t>(bits_ | Bit(value)); }
  constexpr void Exclude(E value) { bits_ = static_cast<uint8_t>(bits_ & ~Bit(value)); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr uint8_t Bits() const { return bits_; }
  friend constexpr bool operator==(TAbOptionSet, TAbOptionSet) = default;

private:
  static constexpr uint8_t Bit(E value) { return static_cast<uint8_t>(1u << value); }
  uint8_t bits_ = 0;
};

using TAbExtractOptions = TAbOptionSet<TAbExtractOption>;
using TAbStoreOptions = TAbOptionSet<TAbStoreOption>;

// Handler slots. Every handler that an archive calls gets the archive itself as Sender;
// reference parameters other than Sender and Item are in-out.
using TAbArchiveEvent = std::function<void(TObject& Sender)>;
using TAbArchiveConfirmEvent = std::function<void(TObject& Sender, bool& Confirm)>;
using TAbArchiveProgressEvent = std::function<void(TObject& Sender, uint8_t Progress, bool& Abort)>;
using TAbArchiveItemEvent = std::function<void(TObject& Sender, TAbArchiveItem& Item)>;
using TAbArchiveItemConfirmEvent = std::function<void(TObject& Sender, TAbArchiveItem& Item,
                                                      TAbProcessType ProcessType, bool& Confirm)>;
using TAbConfirmOverwriteEvent = std::function<void(std::string& Name, bool& Confirm)>;
using TAbArchiveItemFailureEvent =
    std::function<void(TObject& Sender, TAbArchiveItem& Item, TAbProcessType ProcessType,
                       TAbErrorClass ErrorClass, int32_t ErrorCode)>;
using TAbArchiveItemExtractEvent =
    std::function<void(TObject& Sender, TAbArchiveItem& Item, const std::string& NewName)>;
using TAbArchiveItemExtractToStreamEvent =
    std::function<void(TObject& Sender, TAbArchiveItem& Item, TStream& OutStream)>;
using TAbArchiveItemTestEvent = std::function<void(TObject& Sender, TAbArchiveItem& Item)>;
using TAbArchiveItemInsertEvent =
    std::function<void(TObject& Sender, TAbArchiveItem& Item, TStream& OutStream)>;
using TAbArchiveItemProgressEvent =
    std::function<void(TObject& Sender, TAbArchiveItem& Item, uint8_t Progress, bool& Abort)>;
// The decompression engine's progress: no sender, the archive binds it to its own entry.
using TAbProgressEvent = std::function<void(uint8_t Progress, bool& Abort)>;
