// Writes a ZIP archive of one entry packed by a legacy method, for the benchmark corpus: the
// engine only decodes these methods, and the real archives that use them are small.
//
//   legacy_zip shrink|reduce1..reduce4|implode4k2|implode8k3 INPUT NAME OUTPUT.zip
//
// The encoders aim at valid, reasonably dense streams, not at the best ratio: greedy matches
// from short hash chains, LZW with a partial clear whenever the dictionary is full.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/read_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fields least significant bit first, as the legacy methods read them.
class BitSink {
public:
  void Bits(uint32_t value, uint32_t width) {
    acc_ |= static_cast<uint64_t>(value & ((1u << width) - 1)) << count_;
    count_ += width;
    while (count_ >= 8) {
      out.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      count_ -= 8;
    }
  }
  // The last byte padded with zero bits.
  Bytes Finish() {
    if (count_ > 0) out.push_back(static_cast<uint8_t>(acc_));
    acc_ = 0;
    count_ = 0;
    return std::move(out);
  }
  Bytes out;

private:
  uint64_t acc_ = 0;
  uint32_t count_ = 0;
};

// ---- shrink ----

// The encoder keeps the very tables the decoder builds (an entry is added when the next code is
// sent, the partial clear frees the same leaves), so a code it sends always means to the
// decoder what it means here. An entry whose prefix a clear has just freed has no fixed string:
// it is never matched.
Bytes Shrink(const Bytes& in) {
  constexpr uint32_t kEnd = 8192;
  constexpr uint16_t kFree = 0xFFFF;
  std::vector<uint16_t> prefix(kEnd + 1, kFree);
  std::vector<uint8_t> suffix(kEnd + 1, 0);
  std::vector<bool> usable(kEnd + 1, false);
  for (uint32_t c = 0; c < 256; ++c) {
    prefix[c] = 0;
    suffix[c] = static_cast<uint8_t>(c);
    usable[c] = true;
  }
  std::unordered_map<uint32_t, uint16_t> child;  // (prefix << 8 | byte) -> code
  child.reserve(16384);
  BitSink bits;
  uint32_t width = 9;
  uint32_t nextFree = 257;
  auto send = [&](uint32_t code) {
    while (code >= (1u << width)) {
      bits.Bits(256, width);
      bits.Bits(1, width);
      ++width;
    }
    bits.Bits(code, width);
  };
  auto lowestFree = [&](uint32_t from) {
    while (from < kEnd && prefix[from] != kFree) ++from;
    return from;
  };
  auto partialClear = [&] {
    constexpr uint16_t kMark = 0x8000;
    for (uint32_t c = 257; c < nextFree; ++c) prefix[c] |= kMark;
    for (uint32_t c = 257; c < nextFree; ++c) {
      const uint32_t p = prefix[c] & 0x7FFFu;
      if (p >= 257 && p < nextFree) prefix[p] &= static_cast<uint16_t>(~kMark);
    }
    for (uint32_t c = 257; c < nextFree; ++c) {
      if (prefix[c] & kMark) {
        prefix[c] = kFree;
        usable[c] = false;
      }
    }
    nextFree = lowestFree(257);
  };
  // After a clear the children are found again from what is left.
  auto rebuildChildren = [&] {
    child.clear();
    for (uint32_t c = 257; c < kEnd; ++c)
      if (prefix[c] != kFree && usable[c])
        child[static_cast<uint32_t>(prefix[c]) << 8 | suffix[c]] = static_cast<uint16_t>(c);
  };

  size_t pos = 0;
  int64_t oldCode = -1;
  while (pos < in.size()) {
    uint32_t code = in[pos++];
    while (pos < in.size()) {
      const auto it = child.find(code << 8 | in[pos]);
      if (it == child.end()) break;
      code = it->second;
      ++pos;
    }
    send(code);
    if (oldCode >= 0 && nextFree < kEnd) {
      // The decoder's entry for the code before: it plus this string's first byte.
      uint32_t first = code;
      while (first >= 257) first = prefix[first];
      const uint32_t at = nextFree;
      prefix[at] = static_cast<uint16_t>(oldCode);
      suffix[at] = static_cast<uint8_t>(first);
      usable[at] = oldCode < 256 || (prefix[oldCode] != kFree && usable[oldCode] &&
                                     static_cast<uint32_t>(oldCode) != at);
      if (usable[at])
        child[static_cast<uint32_t>(oldCode) << 8 | first] = static_cast<uint16_t>(at);
      nextFree = lowestFree(at + 1);
    }
    oldCode = code;
    if (nextFree >= kEnd && pos < in.size()) {
      bits.Bits(256, width);
      bits.Bits(2, width);
      partialClear();
      rebuildChildren();
    }
  }
  return bits.Finish();
}

// ---- matches for reduce and implode ----

struct Token {
  uint32_t length;    // 0: a literal
  uint32_t distance;  // or the literal
};

template <class Allowed>
std::vector<Token> Parse(const Bytes& in, uint32_t window, uint32_t minLength, uint32_t maxLength,
                         Allowed allowed) {
  constexpr uint32_t kHashBits = 16;
  constexpr int kChain = 24;
  std::vector<int32_t> head(1u << kHashBits, -1);
  std::vector<int32_t> prev(in.size(), -1);
  auto hash = [&](size_t i) {
    return ((in[i] << 10) ^ (in[i + 1] << 5) ^ in[i + 2]) * 2654435761u >> (32 - kHashBits);
  };
  auto insert = [&](size_t i) {
    if (i + 2 >= in.size()) return;
    const uint32_t h = hash(i);
    prev[i] = head[h];
    head[h] = static_cast<int32_t>(i);
  };
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < in.size()) {
    uint32_t bestLength = 0;
    uint32_t bestDistance = 0;
    if (i + 2 < in.size()) {
      int32_t cand = head[hash(i)];
      const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(maxLength, in.size() - i));
      for (int k = 0; k < kChain && cand >= 0; ++k, cand = prev[cand]) {
        const auto d = static_cast<uint32_t>(i - cand);
        if (d > window) break;
        uint32_t l = 0;
        while (l < limit && in[cand + l] == in[i + l]) ++l;
        if (l > bestLength && allowed(l, d)) {
          bestLength = l;
          bestDistance = d;
          if (l == limit) break;
        }
      }
    }
    if (bestLength >= minLength) {
      tokens.push_back({bestLength, bestDistance});
      for (uint32_t k = 0; k < bestLength; ++k) insert(i + k);
      i += bestLength;
    } else {
      tokens.push_back({0, in[i]});
      insert(i);
      ++i;
    }
  }
  return tokens;
}

// ---- reduce ----

Bytes Reduce(const Bytes& in, int factor) {
  const uint32_t mask = 0xFFu >> factor;
  // V = 0 after the escape is the literal 144: a 3-byte copy from 256 or fewer back has no code.
  auto allowed = [](uint32_t length, uint32_t distance) {
    return !(length == 3 && distance <= 256);
  };
  const std::vector<Token> tokens = Parse(in, 256u << factor, 3, mask + 255 + 3, allowed);
  // The first stage: literals (144 escaped as 144, 0) and the escape sequences.
  Bytes stage;
  for (const Token& t : tokens) {
    if (t.length == 0) {
      stage.push_back(static_cast<uint8_t>(t.distance));
      if (t.distance == 144) stage.push_back(0);
      continue;
    }
    const uint32_t len = t.length - 3;
    const uint32_t d = t.distance - 1;
    const uint32_t high = (d >> 8) << (8 - factor);
    stage.push_back(144);
    if (len < mask) {
      stage.push_back(static_cast<uint8_t>(high | len));
    } else {
      stage.push_back(static_cast<uint8_t>(high | mask));
      stage.push_back(static_cast<uint8_t>(len - mask));
    }
    stage.push_back(static_cast<uint8_t>(d & 0xFF));
  }
  // Follower sets: the most frequent successors of each byte, as many as pay for themselves.
  std::vector<std::vector<uint64_t>> freq(256, std::vector<uint64_t>(256, 0));
  uint8_t last = 0;
  for (uint8_t c : stage) {
    ++freq[last][c];
    last = c;
  }
  std::vector<std::vector<uint8_t>> sets(256);
  for (int j = 0; j < 256; ++j) {
    std::vector<int> order(256);
    for (int c = 0; c < 256; ++c) order[c] = c;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return freq[j][a] > freq[j][b]; });
    uint64_t total = 0;
    for (int c = 0; c < 256; ++c) total += freq[j][c];
    double best = static_cast<double>(total) * 8;  // no set: 8 bits a byte
    size_t bestN = 0;
    uint64_t inSet = 0;
    for (size_t n = 1; n <= 32 && freq[j][order[n - 1]] > 0; ++n) {
      inSet += freq[j][order[n - 1]];
      uint32_t w = 1;
      while ((1u << w) < n) ++w;
      const double cost = static_cast<double>(inSet) * (1 + w) +
                          static_cast<double>(total - inSet) * 9 + 8.0 * static_cast<double>(n);
      if (cost < best) {
        best = cost;
        bestN = n;
      }
    }
    for (size_t n = 0; n < bestN; ++n) sets[j].push_back(static_cast<uint8_t>(order[n]));
  }
  BitSink bits;
  for (int j = 255; j >= 0; --j) {
    bits.Bits(static_cast<uint32_t>(sets[j].size()), 6);
    for (uint8_t f : sets[j]) bits.Bits(f, 8);
  }
  last = 0;
  for (uint8_t c : stage) {
    const std::vector<uint8_t>& set = sets[last];
    const auto it = std::find(set.begin(), set.end(), c);
    if (set.empty()) {
      bits.Bits(c, 8);
    } else if (it == set.end()) {
      bits.Bits(1, 1);
      bits.Bits(c, 8);
    } else {
      uint32_t w = 1;
      while ((1u << w) < set.size()) ++w;
      bits.Bits(0, 1);
      bits.Bits(static_cast<uint32_t>(it - set.begin()), w);
    }
    last = c;
  }
  return bits.Finish();
}

// ---- implode ----

// Code lengths of at most 16 bits for every symbol (all of them get a code, so the lengths fill
// the code space exactly): Huffman on the counts, halved until the longest fits.
std::vector<uint8_t> CodeLengths(std::vector<uint64_t> freq) {
  const size_t n = freq.size();
  for (;;) {
    std::vector<uint64_t> weight(freq);
    for (uint64_t& w : weight) w = w + 1;
    std::vector<int> parent(2 * n, -1);
    using Node = std::pair<uint64_t, int>;
    std::priority_queue<Node, std::vector<Node>, std::greater<>> q;
    for (size_t i = 0; i < n; ++i) q.push({weight[i], static_cast<int>(i)});
    int next = static_cast<int>(n);
    while (q.size() > 1) {
      const Node a = q.top();
      q.pop();
      const Node b = q.top();
      q.pop();
      parent[a.second] = next;
      parent[b.second] = next;
      q.push({a.first + b.first, next++});
    }
    std::vector<uint8_t> lengths(n);
    uint32_t longest = 0;
    for (size_t i = 0; i < n; ++i) {
      uint32_t l = 0;
      for (int p = parent[i]; p != -1; p = parent[p]) ++l;
      lengths[i] = static_cast<uint8_t>(l);
      longest = std::max(longest, l);
    }
    if (longest <= 16) return lengths;
    for (uint64_t& f : freq) f /= 2;
  }
}

// The codes the decoder assigns to these lengths (sorted by length, then value; from the last
// entry up), each as its `length` bits, the first to send in the highest place.
std::vector<uint32_t> Codes(const std::vector<uint8_t>& lengths) {
  std::vector<int> order(lengths.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return lengths[a] < lengths[b]; });
  std::vector<uint32_t> codes(lengths.size());
  uint32_t code = 0;
  uint32_t increment = 0;
  uint32_t lastLength = 0;
  for (int k = static_cast<int>(order.size()) - 1; k >= 0; --k) {
    code = (code + increment) & 0xFFFF;
    const uint32_t l = lengths[order[k]];
    if (l != lastLength) {
      lastLength = l;
      increment = (1u << (16 - l)) & 0xFFFF;
    }
    codes[order[k]] = code >> (16 - l);
  }
  return codes;
}

struct SfCode {
  std::vector<uint8_t> lengths;
  std::vector<uint32_t> codes;
  void Put(BitSink& bits, uint32_t symbol) const {
    const uint32_t l = lengths[symbol];
    for (int i = static_cast<int>(l) - 1; i >= 0; --i) bits.Bits((codes[symbol] >> i) & 1, 1);
  }
  void Describe(BitSink& bits) const {
    std::vector<uint8_t> description;
    for (size_t i = 0; i < lengths.size();) {
      size_t run = 1;
      while (i + run < lengths.size() && run < 16 && lengths[i + run] == lengths[i]) ++run;
      description.push_back(static_cast<uint8_t>((run - 1) << 4 | (lengths[i] - 1)));
      i += run;
    }
    bits.Bits(static_cast<uint32_t>(description.size() - 1), 8);
    for (uint8_t b : description) bits.Bits(b, 8);
  }
};

SfCode MakeCode(const std::vector<uint64_t>& freq) {
  SfCode c;
  c.lengths = CodeLengths(freq);
  c.codes = Codes(c.lengths);
  return c;
}

Bytes Implode(const Bytes& in, bool dict8k, bool literalTree) {
  const uint32_t lowBits = dict8k ? 7 : 6;
  const uint32_t minLength = literalTree ? 3 : 2;
  const std::vector<Token> tokens = Parse(in, dict8k ? 8192 : 4096, minLength, minLength + 63 + 255,
                                          [](uint32_t, uint32_t) { return true; });
  std::vector<uint64_t> lit(256, 0), len(64, 0), dist(64, 0);
  for (const Token& t : tokens) {
    if (t.length == 0) {
      ++lit[t.distance];
    } else {
      ++len[std::min<uint32_t>(t.length - minLength, 63)];
      ++dist[(t.distance - 1) >> lowBits];
    }
  }
  const SfCode litCode = MakeCode(lit);
  const SfCode lenCode = MakeCode(len);
  const SfCode distCode = MakeCode(dist);
  BitSink bits;
  if (literalTree) litCode.Describe(bits);
  lenCode.Describe(bits);
  distCode.Describe(bits);
  for (const Token& t : tokens) {
    if (t.length == 0) {
      bits.Bits(1, 1);
      if (literalTree) {
        litCode.Put(bits, t.distance);
      } else {
        bits.Bits(t.distance, 8);
      }
      continue;
    }
    const uint32_t d = t.distance - 1;
    const uint32_t l = t.length - minLength;
    bits.Bits(0, 1);
    bits.Bits(d & ((1u << lowBits) - 1), lowBits);
    distCode.Put(bits, d >> lowBits);
    if (l >= 63) {
      lenCode.Put(bits, 63);
      bits.Bits(l - 63, 8);
    } else {
      lenCode.Put(bits, l);
    }
  }
  return bits.Finish();
}

// ---- the archive ----

void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

Bytes Archive(const std::string& name, uint32_t method, uint32_t flags, const Bytes& data,
              const Bytes& original) {
  const auto crc = static_cast<uint32_t>(
      crc32(crc32(0, nullptr, 0), original.data(), static_cast<uInt>(original.size())));
  constexpr uint32_t kTime = 0x6000;                    // 12:00:00
  constexpr uint32_t kDate = (45 << 9) | (1 << 5) | 1;  // 2025-01-01
  Bytes z;
  auto common = [&](bool central) {
    Put16(z, 10);  // version needed: 1.0
    Put16(z, flags);
    Put16(z, method);
    Put16(z, kTime);
    Put16(z, kDate);
    Put32(z, crc);
    Put32(z, static_cast<uint32_t>(data.size()));
    Put32(z, static_cast<uint32_t>(original.size()));
    Put16(z, static_cast<uint32_t>(name.size()));
    Put16(z, 0);  // extra field
    if (central) {
      Put16(z, 0);  // comment
      Put16(z, 0);  // disk
      Put16(z, 0);  // internal attributes
      Put32(z, 0);  // external attributes
      Put32(z, 0);  // local header offset
    }
    z.insert(z.end(), name.begin(), name.end());
  };
  Put32(z, 0x04034b50);
  common(false);
  z.insert(z.end(), data.begin(), data.end());
  const auto directory = static_cast<uint32_t>(z.size());
  Put32(z, 0x02014b50);
  Put16(z, 10);  // version made by
  common(true);
  const auto directorySize = static_cast<uint32_t>(z.size()) - directory;
  Put32(z, 0x06054b50);
  Put16(z, 0);
  Put16(z, 0);
  Put16(z, 1);
  Put16(z, 1);
  Put32(z, directorySize);
  Put32(z, directory);
  Put16(z, 0);
  return z;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: legacy_zip shrink|reduce1..reduce4|implode4k2|implode8k3 INPUT NAME "
                 "OUTPUT.zip\n");
    return 2;
  }
  const std::string how = argv[1];
  const Bytes in = bench::ReadFile(argv[2]);
  if (in.empty()) {
    std::fprintf(stderr, "legacy_zip: %s: cannot read, or empty\n", argv[2]);
    return 2;
  }
  Bytes data;
  uint32_t method = 0;
  uint32_t flags = 0;
  if (how == "shrink") {
    data = Shrink(in);
    method = 1;
  } else if (how.size() == 7 && how.compare(0, 6, "reduce") == 0 && how[6] >= '1' &&
             how[6] <= '4') {
    const int factor = how[6] - '0';
    data = Reduce(in, factor);
    method = 1 + static_cast<uint32_t>(factor);
  } else if (how == "implode4k2" || how == "implode8k3") {
    const bool big = how == "implode8k3";
    data = Implode(in, big, big);
    method = 6;
    flags = big ? 6 : 0;
  } else {
    std::fprintf(stderr, "legacy_zip: unknown method %s\n", how.c_str());
    return 2;
  }
  const Bytes zip = Archive(argv[3], method, flags, data, in);
  const std::string tmp = std::string(argv[4]) + ".part";
  FILE* fp = std::fopen(tmp.c_str(), "wb");
  if (fp == nullptr || std::fwrite(zip.data(), 1, zip.size(), fp) != zip.size() ||
      std::fclose(fp) != 0) {
    std::fprintf(stderr, "legacy_zip: %s: cannot write\n", argv[4]);
    return 2;
  }
  return std::rename(tmp.c_str(), argv[4]) == 0 ? 0 : 2;
}
