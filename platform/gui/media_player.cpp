/*
 * Plays a video clip through Qt Multimedia and draws it in a child widget of a panel. Open builds
 * the player and waits for its load result, and the remaining calls act on that player. SetDisplay
 * needs the player and SetDisplayRect needs the video widget, so the order is Open, SetDisplay,
 * SetDisplayRect, Play. The end of a clip comes back through the player's signals to OnNotify.
 */
#include "platform/gui/media_player.h"

#include <QEventLoop>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoWidget>

#include "platform/base/paths.h"
#include "platform/gui/control_widget.h"
#include "platform/gui/controls.h"

namespace {

constexpr int OpenTimeoutMs = 3000;

// The program's media go through the FFmpeg backend, which reads the clips
// without further system plugins; a choice made outside stays.
const bool BackendChosen = [] {
    // Qt Multimedia reads this variable when it loads its backend, so it is set during static
    // initialisation, before a player exists.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    return true;
}();

}  // namespace

struct TMediaPlayer::Impl {
    std::unique_ptr<QMediaPlayer> player;
    QVideoWidget* video = nullptr;  // owned by the display's widget
    bool open = false;
};

TMediaPlayer::TMediaPlayer() : impl_(std::make_unique<Impl>()) {}

TMediaPlayer::~TMediaPlayer() {
    // The player goes while impl_ and OnNotify still exist, because its signal handlers read both.
    if (impl_->player) impl_->player->stop();
    impl_->player.reset();
}

bool TMediaPlayer::Open() {
    impl_->open = false;
    const std::string file = ResolvePath(FileName);
    if (!FileExists(file)) return false;
    impl_->player = std::make_unique<QMediaPlayer>();
    QMediaPlayer& player = *impl_->player;
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, [this](QMediaPlayer::MediaStatus status) {
        if ((status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia) && OnNotify)
            OnNotify();
    });
    QObject::connect(&player, &QMediaPlayer::errorOccurred, [this](QMediaPlayer::Error, const QString&) {
        // Errors before Open has succeeded are not passed on here, as Open's result reports them.
        if (impl_->open && OnNotify) OnNotify();
    });
    QEventLoop loop;
    QTimer::singleShot(OpenTimeoutMs, &loop, &QEventLoop::quit);
    auto wait = QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &loop, [&loop](auto status) {
        if (status != QMediaPlayer::LoadingMedia) loop.quit();
    });
    player.setSource(QUrl::fromLocalFile(QString::fromStdString(file)));
    // A load that has already finished must skip the loop: a quit sent before exec is lost, and
    // the wait would last the full 3000 ms. While the loop runs, other events of the program are
    // handled too.
    if (player.mediaStatus() == QMediaPlayer::LoadingMedia) loop.exec();
    QObject::disconnect(wait);
    const auto status = player.mediaStatus();
    // A load that timed out still has the status LoadingMedia and so counts as not open, as does a
    // clip with sound but no picture.
    impl_->open = player.error() == QMediaPlayer::NoError &&
                  (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) &&
                  player.hasVideo();
    return impl_->open;
}

void TMediaPlayer::SetDisplay(TVideoPanel* display) {
    if (!impl_->player || !display) return;
    QWidget* parent = display->Internals().widget.get();
    impl_->video = new QVideoWidget(parent);
    impl_->video->show();
    impl_->player->setVideoOutput(impl_->video);
}

void TMediaPlayer::SetDisplayRect(int left, int top, int width, int height) {
    if (impl_->video) impl_->video->setGeometry(left, top, width, height);
}

void TMediaPlayer::Play() {
    if (impl_->open) impl_->player->play();
}

void TMediaPlayer::Stop() {
    if (impl_->player) impl_->player->stop();
}

bool TMediaPlayer::Playing() const {
    return impl_->player && impl_->player->playbackState() == QMediaPlayer::PlayingState;
}
