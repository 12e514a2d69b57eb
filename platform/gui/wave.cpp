/*
 * Plays WAV files through one shared QSoundEffect. Play refuses to go on without an output device,
 * then takes the wave name as a path or maps it to a file in the program's folder, and PlayFile
 * does the rest. Loading, and playing with woSync, wait in a local event loop, so other events are
 * handled meanwhile.
 */
#include "platform/gui/wave.h"

#include <QAudioDevice>
#include <QEventLoop>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include "platform/base/exceptions.h"
#include "platform/base/paths.h"
#include "platform/gui/application.h"
#include "platform/gui/screen.h"

namespace {

int gDeviceCountOverride = -1;

// The longest a synchronous sound may hold the program.
constexpr int MaxSyncMilliseconds = 30000;

// Runs before the assignment in both setters, which is what keeps the old value on a throw. The
// length counts bytes: 255 pass, 256 throw.
void CheckName(const std::string& value) {
    if (value.size() > TWave::MaxNameLength)
        throw EInvalidOperation("Wave name longer than " + std::to_string(TWave::MaxNameLength) +
                                " characters");
}

// The program's sounds stand as files "Sounds/<type>/<name>.wav" in its folder.
std::string ResourceFile(const std::string& name, const std::string& type) {
    return ResolvePath(ProgramFolder() + "Sounds/" + type + "/" + name + ".wav");
}

bool PlayFile(const std::string& file, TWaveOptions options) {
    if (!FileExists(file)) {
        // The default sound stands in for a missing one unless woNoDefault.
        if (!(options & woNoDefault)) MessageBeep(0);
        return false;
    }
    static QSoundEffect* effect = nullptr;  // the one sound playing; a new one interrupts it
    if (!effect) effect = new QSoundEffect();
    if (effect->isPlaying()) {
        // With woNoStop the sound already playing wins and the new one is dropped.
        if (options & woNoStop) return false;
        effect->stop();
    }
    effect->setSource(QUrl::fromLocalFile(QString::fromStdString(ResolvePath(file))));
    effect->setLoopCount(options & woLoop ? QSoundEffect::Infinite : 1);
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto waitFor = [&](auto signal, auto done) {
        // If the state is already reached no signal would follow, and the loop would sit until the
        // guard fires.
        if (done()) return;
        auto c = QObject::connect(effect, signal, &loop, [&] {
            if (done()) loop.quit();
        });
        // Starting the guard again resets it, so loading and playing get 30000 ms each.
        guard.start(MaxSyncMilliseconds);
        loop.exec();
        QObject::disconnect(c);
    };
    waitFor(&QSoundEffect::statusChanged, [] { return effect->status() != QSoundEffect::Loading; });
    if (effect->status() != QSoundEffect::Ready) return false;
    effect->play();
    // An endless loop never stops by itself, so woLoop cancels the wait of woSync.
    if ((options & woSync) && !(options & woLoop))
        waitFor(&QSoundEffect::playingChanged, [] { return !effect->isPlaying(); });
    return true;
}

}  // namespace

int WaveOutDeviceCount() {
    if (gDeviceCountOverride >= 0) return gDeviceCountOverride;
    EnsureGuiApplication();
    return int(QMediaDevices::audioOutputs().size());
}

void SetWaveOutDeviceCountForTesting(int count) { gDeviceCountOverride = count; }

void TWave::SetWaveName(const std::string& value) {
    CheckName(value);
    waveName_ = value;
}

void TWave::SetResourceType(const std::string& value) {
    CheckName(value);
    resourceType_ = value;
}

bool TWave::Play() {
    if (WaveOutDeviceCount() == 0) throw EAbort("No wave output device");
    if (whereWave_ == wwInFile) return PlayFile(waveName_, Options);
    const std::string file = ResourceFile(waveName_, resourceType_);
    // Checked here so that a missing resource raises instead of reaching the beep in PlayFile.
    if (!FileExists(file)) throw EAbort("No such sound resource: " + waveName_);
    return PlayFile(file, Options);
}
