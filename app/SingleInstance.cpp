#include "app/SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace {
constexpr char RaiseRequest[] = "raise\n";
constexpr int AskForMs = 3000;  // a first instance still starting up gets this long to listen
}  // namespace

// The user's runtime folder; without one, a folder of our own in the temporary folder, made
// private to the user (0700) so that no other user can place or take the lock there. "" when
// that folder exists but is not the user's own and private.
QString RuntimeFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) return QString::fromLocal8Bit(runtime);
    const QByteArray path =
        (QDir::tempPath() + QString("/trevixplus-%1").arg(::getuid())).toLocal8Bit();
    ::mkdir(path.constData(), 0700);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        return {};
    }
    return QString::fromLocal8Bit(path);
}

TSingleInstance::TSingleInstance(const QString& folder) : folder_(folder) {
    if (folder_.isEmpty()) folder_ = RuntimeFolder();
}

TSingleInstance::~TSingleInstance() {
    if (server_ != nullptr) server_->close();
    if (lock_) lock_->unlock();
}

bool TSingleInstance::Claim() {
    // No private place for the lock: this start runs without the guard rather than not at all.
    if (folder_.isEmpty()) return true;
    lock_ = std::make_unique<QLockFile>(LockPath());
    // The lock is held for the program's life: it is never stale while its process lives.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        QLocalServer::removeServer(SocketPath());  // a socket left by a crashed instance
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        server_->listen(SocketPath());
        connect(server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* peer = server_->nextPendingConnection()) {
                connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                    // Only the one request is known; anything else is ignored.
                    if (peer->readAll().startsWith("raise") && OnRaise) OnRaise();
                    peer->disconnectFromServer();
                });
                connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
        return true;
    }
    lock_.reset();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < AskForMs) {
        QLocalSocket socket;
        socket.connectToServer(SocketPath());
        if (socket.waitForConnected(500)) {
            socket.write(RaiseRequest);
            delivered_ = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return false;
        }
        QThread::msleep(100);
    }
    return false;
}
