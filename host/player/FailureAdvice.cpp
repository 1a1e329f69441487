#include "host/player/FailureAdvice.h"

namespace Lumora::Host {

const std::vector<FailureAdvice> &failureAdvice()
{
    static const std::vector<FailureAdvice> advice = {
        {FailureKind::HttpStatus,
         QStringLiteral("The server answered with an error status. 404 and 410: the address is wrong or the file is "
                        "gone; check it in a browser. 403: the server does not let you have it. 5xx: the server has "
                        "trouble; \"lumora retry ID\" later.")},
        {FailureKind::HostNotFound,
         QStringLiteral("The host name could not be resolved: check the address for a typo, and the network or DNS.")},
        {FailureKind::ConnectionRefused,
         QStringLiteral("Nothing listens at that host and port: check the port in the address, or whether the server "
                        "runs.")},
        {FailureKind::TimedOut,
         QStringLiteral("The server did not answer in time: the network or the server is slow or down; retry later.")},
        {FailureKind::ConnectionLost,
         QStringLiteral("The connection broke and could not be resumed within the retries: \"lumora retry ID\" goes "
                        "on from what arrived.")},
        {FailureKind::Tls,
         QStringLiteral("No secure connection: the server's certificate is not trusted (expired, self-signed, wrong "
                        "name) or TLS failed. Check the address, the system's certificates and the clock.")},
        {FailureKind::TooManyRedirects,
         QStringLiteral("The server sent the download round in circles: the address probably needs a login in a "
                        "browser first, or has moved for good.")},
        {FailureKind::CredentialsRefused,
         QStringLiteral("The user name and password were refused: give them in the address "
                        "(http://user:password@host/...) and check them.")},
        {FailureKind::SizeUnknown,
         QStringLiteral("The server would not tell the file's size (it refused the size request, or sent no length). "
                        "The download manager needs it to check the disk space; try the address the server links to, "
                        "or another server.")},
        {FailureKind::BodyLongerThanAnnounced,
         QStringLiteral("The server sent more than it announced, which no honest file does; the part was removed. The "
                        "server is broken or not sending the file it named.")},
        {FailureKind::NotEnoughSpace,
         QStringLiteral("The media folder's disk has too little room for the whole file: free some space, or point "
                        "MediaFolder at another disk (\"lumora config set MediaFolder DIR\"), then retry.")},
        {FailureKind::DiskFull,
         QStringLiteral("The disk filled up during the download: free some space, then \"lumora retry ID\".")},
        {FailureKind::DiskWrite,
         QStringLiteral("The download could not be written: check that the media folder exists and is writable, and "
                        "the disk's health.")},
        {FailureKind::TargetUnplaceable,
         QStringLiteral("The finished file could not be moved into the media folder: check its permissions and free "
                        "space, then retry.")},
        {FailureKind::LibraryRefused,
         QStringLiteral("The media library did not take the finished file: the file is kept; check that the library "
                        "file is writable and the media folder is the one the library expects.")},
        {FailureKind::EngineUnavailable,
         QStringLiteral("The download engine could not be loaded: the installation is incomplete; install lumora "
                        "again (scripts/install).")},
        {FailureKind::UnusableAnswer,
         QStringLiteral("The server's answer made no sense as a file (a web page, a broken range): check the address "
                        "in a browser.")},
    };
    return advice;
}

} // namespace Lumora::Host
