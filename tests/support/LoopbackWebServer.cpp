#include "support/LoopbackWebServer.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace parlume::testing {

namespace {

struct Made {
    QByteArray certificate;
    QByteArray key;
};

// A self-signed certificate for `names`, valid a day, on a fresh P-256 key.
Made makeCertificate(const QStringList& names)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) throw std::runtime_error("certificate");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("loopback test"), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), name);
    QStringList entries;
    for (const QString& host : names)
        entries << QStringLiteral("DNS:") + host;
    const QByteArray san = entries.join(u',').toLatin1();
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& [id, value] : std::vector<std::pair<int, QByteArray>>{
             {NID_subject_alt_name, san}, {NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value.constData());
        X509_add_ext(cert.get(), extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(cert.get(), key.get(), EVP_sha256());
    const auto pem = [](auto write) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        write(bio.get());
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio.get(), &data);
        return QByteArray(data, length);
    };
    return {pem([&](BIO* b) { PEM_write_bio_X509(b, cert.get()); }),
            pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); })};
}

} // namespace

LoopbackWebServer::LoopbackWebServer(const QStringList& names)
{
    const Made made = makeCertificate(names);
    certificateFile_ = folder_.filePath(QStringLiteral("trusted.pem"));
    QFile file(certificateFile_);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("certificate file");
    file.write(made.certificate);
    file.close();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(made.certificate));
    configuration.setPrivateKey(QSslKey(made.key, QSsl::Ec));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(configuration);
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] {
        while (server_.hasPendingConnections()) {
            auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
            if (!socket) continue;
            QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] { answer(socket); });
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("listen");
}

LoopbackWebServer::~LoopbackWebServer() = default;

QUrl LoopbackWebServer::url(const QString& name, const QString& path) const
{
    return QUrl(QStringLiteral("https://%1:%2%3").arg(name).arg(port()).arg(path));
}

void LoopbackWebServer::answer(QSslSocket* socket)
{
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0 || socket->property("answered").toBool()) return;
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    Request request{first.value(0), first.value(1), {}, {}};
    qsizetype length = 0;
    for (const QByteArray& line : lines) {
        const QByteArray lower = line.toLower();
        if (lower.startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        if (lower.startsWith("authorization:")) request.authorization = line.mid(14).trimmed();
    }
    // A responder serves its path whatever the query (an exact match first).
    auto responder = responders_.find(request.path);
    if (const qsizetype query = request.path.indexOf('?'); responder == responders_.end() && query >= 0)
        responder = responders_.find(request.path.left(query));
    if (responder != responders_.end() && head.size() < end + 4 + length) return; // the body is still coming
    socket->setProperty("answered", true);
    request.body = head.mid(end + 4, length);
    const QByteArray path = request.path;
    requested_ << path;
    userAgent_.clear();
    cookie_.clear();
    for (const QByteArray& line : lines) {
        const QByteArray lower = line.toLower();
        if (lower.startsWith("user-agent:")) userAgent_ = line.mid(11).trimmed();
        if (lower.startsWith("cookie:")) cookie_ = line.mid(7).trimmed();
    }
    const auto found = answers_.find(path);
    const Answer reply = responder != responders_.end() ? responder->second(request)
                         : found != answers_.end()      ? found->second
                                                        : Answer{404, "absent", {}, {}};
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
    response += "Content-Length: " + QByteArray::number(reply.announcedLength.value_or(reply.body.size())) + "\r\n";
    response += "Connection: close\r\n";
    for (const auto& [name, value] : reply.headers)
        response += name + ": " + value + "\r\n";
    response += "\r\n";
    response += reply.body;
    socket->write(response);
    socket->disconnectFromHost();
}

TrustedLoopbackService::TrustedLoopbackService() : server_({QStringLiteral("localhost")})
{
    saved_ = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved_;
    QFile file(server_.certificateFile());
    if (file.open(QIODevice::ReadOnly)) trusting.addCaCertificates(QSslCertificate::fromData(file.readAll()));
    QSslConfiguration::setDefaultConfiguration(trusting);
}

TrustedLoopbackService::~TrustedLoopbackService()
{
    QSslConfiguration::setDefaultConfiguration(saved_);
}

QString TrustedLoopbackService::origin() const
{
    return QStringLiteral("https://localhost:%1").arg(server_.port());
}

} // namespace parlume::testing
