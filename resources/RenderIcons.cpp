// tervax-icons SVG OUTDIR SIZE... (a build step): renders the program icon into the PNG
// sizes a desktop's panels and menus ask for, as the hicolor theme lays
// them out (OUTDIR/NxN/apps/tervax.png).
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fputs("usage: tervax-icons SVG OUTDIR SIZE...\n", stderr);
        return 2;
    }
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        if (!ok || size < 1 || size > 1024) {
            std::fprintf(stderr, "tervax-icons: not a size: %s\n", qPrintable(args[i]));
            return 2;
        }
        QImageReader reader(args[1]);
        reader.setScaledSize(QSize(size, size));
        QImage image = reader.read();
        if (image.isNull()) {
            std::fprintf(stderr, "tervax-icons: %s: %s\n", qPrintable(args[1]), qPrintable(reader.errorString()));
            return 1;
        }
        image = image.convertToFormat(QImage::Format_ARGB32);
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        const QString file = folder + QStringLiteral("/tervax.png");
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "tervax-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
