// Fuzzes the frame reader of the wire format: whatever arrives must be
// refused by the receive, or unpack and read item by item, and every failure
// must be the engine's error, never a read or write outside the buffers.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dbengine/core/engine.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/wire_format.h"

namespace {

TDataEngine& Engine() {
    static TDataEngine* engine = CreateEngineObject();
    return *engine;
}

void* Cipher() {
    static void* context = [] {
        uint8_t key[16];
        MD5OfString("quorbinthal", key);
        uint32_t size = 0;
        void* c = nullptr;
        Engine().CryptoInit(key, 16, size, c);
        return c;
    }();
    return context;
}

// Feeds the bytes in small pieces, as a socket might.
class TPieces : public TMessageSource {
public:
    TPieces(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool WaitForData(uint32_t) override { return true; }
    int Receive(void* buffer, int count) override {
        size_t n = std::min<size_t>({size_t(count), size_ - pos_, 7});
        std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        return int(n);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

void ReadAll(TMessageReader& reader, void* cipher) {
    try {
        reader.Unpack(Engine(), cipher);
        std::vector<uint8_t> room(4096);
        while (!reader.AtEnd()) reader.ReadItem(room.data(), uint32_t(room.size()));
    } catch (const EIsamEngineError&) {}
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (uint8_t level : {0, 6})
        for (void* cipher : {static_cast<void*>(nullptr), Cipher()}) {
            TMessageWriter w;
            w.Begin(350);
            w.WriteText("a text item");
            w.WriteLong(77);
            w.WriteItem(std::vector<uint8_t>(300, 9).data(), 300);
            w.Finish(Engine(), Engine().SignatureDigest().data(), level, cipher);
            seeds.emplace_back(w.Data(), w.Data() + w.TotalLength());
        }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    TMessageReader reader;
    if (reader.Take(data, uint32_t(size), Engine()) == TReceiveResult::Message) {
        ReadAll(reader, nullptr);
        reader.Take(data, uint32_t(size), Engine());
        ReadAll(reader, Cipher());
    }
    TPieces pieces(data, size);
    if (reader.Receive(pieces, Engine(), 0) == TReceiveResult::Message) ReadAll(reader, nullptr);
    return 0;
}
