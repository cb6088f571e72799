// Placeholders until engine/unshrink.cpp, engine/unreduce.cpp and engine/unimplode.cpp land;
// whoever adds those deletes this file.
#include "engine/unzip_helper.h"

#include "archive/exceptions.h"

void TAbUnzipHelper::uzUnShrink() { throw EAbZipInvalidMethod(); }
void TAbUnzipHelper::uzUnReduce() { throw EAbZipInvalidMethod(); }
void TAbUnzipHelper::uzUnImplode() { throw EAbZipInvalidMethod(); }
