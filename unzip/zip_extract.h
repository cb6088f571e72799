// Extraction and testing of one ZIP entry: from the archive's stream to a file below the base
// directory, to any stream, or through a discarding stream to check its CRC-32.
#pragma once

#include <string>

#include "platform/object.h"
#include "platform/stream.h"
#include "zip/zip_item.h"

// Extracts Item to a file below the base directory of Sender (a TAbZipArchive). NewName is the
// stored name to use; the overwrite handler may replace the target, which is then used as given.
// A failure after the file was created deletes it again.
void AbUnzip(TObject& Sender, TAbZipItem& Item, const std::string& NewName);
// Extracts Item into OutStream and checks its CRC-32. OutStream null: EAbBadStream. A write that
// the stream takes short raises EAbZipStreamFull.
void AbUnzipToStream(TObject& Sender, TAbZipItem& Item, TStream* OutStream);
// Checks the local header against the central entry, then decompresses into a bit bucket and
// checks the CRC-32. Nothing is written.
void AbTestZipItem(TObject& Sender, TAbZipItem& Item);
// Inflates raw deflate data from the stream's position to its end into UncompressedStream.
void InflateStream(TStream& CompressedStream, TStream& UncompressedStream);
