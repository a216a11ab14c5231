/*
 * Keeps a timed recovery copy of the open track in a locked folder of its own. A repeating QTimer
 * runs Tick, which writes the document through WriteRecovery only while it is modified and its
 * change number differs from the last copy; a failure is reported through CopyFailed. The folder
 * is made on the first copy that is needed, and its QLockFile marks it as held. LeftBehind finds
 * other folders whose lock can be taken, and Adopt makes one of them this keeper's own.
 */
#include "editor/ui/recoverykeeper.h"

#include "editor/core/recovery.h"
#include "editor/core/trackdocument.h"
#include "platform/os/paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTimer>

#include <filesystem>
#include <system_error>

namespace {

QString LockPath(const std::string& folder) {
    return QString::fromStdString(os::JoinPath(folder, "lock"));
}

} // namespace

TRecoveryKeeper::TRecoveryKeeper(TTrackDocument& document, QObject* parent)
    : QObject(parent), Timer(new QTimer(this)), Document(document) {
    Timer->setInterval(IntervalMs);
    connect(Timer, &QTimer::timeout, this, [this] {
        std::string error;
        if (!Tick(error)) emit CopyFailed(QString::fromStdString(error));
    });
}

TRecoveryKeeper::~TRecoveryKeeper() = default;

bool TRecoveryKeeper::Lock(const std::string& folder) {
    auto lock = std::make_unique<QLockFile>(LockPath(folder));
    // A stale time of 0 turns off staleness by age, so a held lock can be taken over only once its
    // process is gone; tryLock(0) does not wait.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) return false;
    // The keeper keeps the lock only on success, so a failed try leaves any earlier lock as it
    // was.
    OwnLock = std::move(lock);
    return true;
}

bool TRecoveryKeeper::Tick(std::string& error) {
    if (!Document.Modified()) {
        // Nothing unsaved (saved, or edits taken back): no copy to keep.
        Remove();
        return true;
    }
    // An unchanged track is not rewritten, because the copy already holds this change number.
    if (HaveCopy && CopiedRevision == Document.ChangeNumber()) return true;
    if (OwnFolder.empty()) {
        // The name joins the process id and the current time in milliseconds, so two editors, or a
        // restarted one that gets the same pid, do not share a folder.
        const std::string folder =
            os::JoinPath(RecoveryRoot(), "session-" + std::to_string(QCoreApplication::applicationPid()) +
                                             "-" + std::to_string(QDateTime::currentMSecsSinceEpoch()));
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // If the folder cannot be made or locked, OwnFolder stays empty, so the next tick tries
        // again with a new name.
        if (ec || !Lock(folder)) {
            error = "Cannot keep a copy of unsaved work in \"" + folder +
                    "\": " + (ec ? ec.message() : std::string("it is locked"));
            return false;
        }
        OwnFolder = folder;
    }
    if (!WriteRecovery(Document, OwnFolder, QDateTime::currentSecsSinceEpoch(), error)) return false;
    // HaveCopy and CopiedRevision change only after a successful write, so a failed write is
    // retried on the next tick.
    HaveCopy = true;
    CopiedRevision = Document.ChangeNumber();
    return true;
}

void TRecoveryKeeper::Remove() {
    if (OwnFolder.empty()) return;
    OwnLock.reset(); // unlocking deletes the lock file
    RemoveRecovery(OwnFolder);
    // Clearing OwnFolder lets the next modified tick make a fresh folder.
    OwnFolder.clear();
    HaveCopy = false;
}

std::vector<std::string> TRecoveryKeeper::LeftBehind() const {
    std::vector<std::string> folders;
    for (const std::string& folder : RecoveryFolders(RecoveryRoot())) {
        if (folder == OwnFolder) continue;
        // A running editor holds its folder's lock; a lock whose editor is
        // gone counts as stale and is taken.
        QLockFile lock(LockPath(folder));
        // Each other folder's lock is held only while it is tested, because the QLockFile unlocks
        // when it goes out of scope.
        lock.setStaleLockTime(0);
        if (lock.tryLock(0)) folders.push_back(folder);
    }
    return folders;
}

void TRecoveryKeeper::Adopt(const std::string& folder) {
    // Any copy of its own is dropped first. If the folder cannot be locked, the keeper is left
    // with no folder. The current change number counts as copied, so no new copy is written until
    // a further edit.
    Remove();
    if (!Lock(folder)) return;
    OwnFolder = folder;
    HaveCopy = true;
    CopiedRevision = Document.ChangeNumber();
}
