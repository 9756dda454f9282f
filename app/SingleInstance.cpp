#include "app/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {
constexpr char RaiseRequest[] = "raise\n";
constexpr int AskForMs = 3000;  // a first instance still starting up gets this long to listen
}  // namespace

TSingleInstance::TSingleInstance(const QString& folder) : folder_(folder) {
    if (folder_.isEmpty())
        folder_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder_.isEmpty()) folder_ = QDir::tempPath();
    QDir().mkpath(folder_);
}

TSingleInstance::~TSingleInstance() {
    if (server_ != nullptr) server_->close();
    if (lock_) lock_->unlock();
}

bool TSingleInstance::Claim() {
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
