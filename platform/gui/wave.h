#pragma once
// TWave: plays a wave sound from a file (or, by name, from the program's own
// resources) through the platform's multimedia service.
//
// WaveName and ResourceType hold at most 255 characters each (as the
// fixed 256-byte buffers the callers rely on); a longer name is refused with
// EInvalidOperation and the old name stays. With no audio output device Play
// raises the silent abort (EAbort); so does a resource that is not there. A
// missing file plays the default sound (the system beep) unless woNoDefault.

#include <string>

enum TWhereWave { wwInFile, wwInExe };
enum TWaveOption { woSync = 1, woNoDefault = 2, woLoop = 4, woNoStop = 8 };
using TWaveOptions = unsigned;

class TWave {
public:
    static constexpr std::size_t MaxNameLength = 255;

    TWave() = default;
    virtual ~TWave() = default;

    TWhereWave WhereWave() const { return whereWave_; }
    void SetWhereWave(TWhereWave value) { whereWave_ = value; }
    const std::string& GetWaveName() const { return waveName_; }
    void SetWaveName(const std::string& value);
    const std::string& GetResourceType() const { return resourceType_; }
    void SetResourceType(const std::string& value);
    TWaveOptions Options = woSync | woNoDefault | woNoStop;

    // True when the sound played (with woSync: played to its end).
    virtual bool Play();

private:
    TWhereWave whereWave_ = wwInFile;
    std::string waveName_;
    std::string resourceType_;
};

// The number of audio output devices (0 without any).
int WaveOutDeviceCount();
// Tests: pretend to have this many devices (-1: ask the platform).
void SetWaveOutDeviceCountForTesting(int count);
