// Compressed blocks and file images: the input is inflated as a block and
// read in as a whole-file image (plain or compressed), from a file and from a
// stream. Only the engine's and the codec's errors may come out; a block
// that inflates deflates back to the same bytes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/engine_file.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/core/zlib_codec.h"
#include "fuzz_support.h"

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        TDataEngine* engine = CreateEngineObject();
        engine->SetSessionFactory(&DataSessionFactory());
        engine->Activate();
        char pattern[] = "/tmp/zid-fuzz-XXXXXX";
        return std::string(mkdtemp(pattern)) + "/";
    }();
    return folder;
}

void Inflate(const std::uint8_t* data, std::size_t size) {
    std::uint8_t* output = nullptr;
    std::uint32_t length = 0;
    try {
        ZDecompressBuffer(data, static_cast<std::uint32_t>(size), output, length, 1 << 20);
    } catch (const EZlibError&) {
        std::free(output);
        return;
    }
    std::uint8_t* packed = nullptr;
    std::uint32_t packedLength = 0;
    ZCompressBuffer(output, length, 6, packedLength, packed);
    std::uint8_t* again = nullptr;
    std::uint32_t againLength = 0;
    ZDecompressBuffer(packed, packedLength, again, againLength);
    if (againLength != length || (length > 0 && std::memcmp(again, output, length) != 0)) __builtin_trap();
    std::free(output);
    std::free(packed);
    std::free(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    Inflate(data, size);
    const std::string folder = Folder();
    const std::string image = folder + "input.img";
    if (FILE* f = std::fopen(image.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        TEngineFile target;
        target.FileName = folder + "target.dat";
        target.CreateFile();
        target.CopyFromFile(image, nullptr, 10, nullptr);
    } catch (const EIsamEngineError&) {
    } catch (const EZlibError&) {}
    try {
        TEngineFile stream;
        stream.FileName = image;
        stream.Open();
        TEngineFile target;
        target.FileName = folder + "streamed.dat";
        target.CreateFile();
        target.CopyFromStream(stream, nullptr, 10, nullptr, static_cast<std::int64_t>(size) * 4 + 1);
    } catch (const EIsamEngineError&) {
    } catch (const EZlibError&) {}
    EngineFiles().FreeAll();
    return 0;
}
