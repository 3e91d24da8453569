// Runs the fuzz target over corpus files without libFuzzer, so any compiler
// can replay the corpus as an ordinary test.

#include <QByteArray>
#include <QDirIterator>
#include <QFile>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        QStringList paths;
        const QString arg = QFile::decodeName(argv[i]);
        QDirIterator it(arg, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths.append(it.next());
        // A path to a plain file gives the iterator nothing, so it is opened as it stands. An
        // empty folder or a missing path lands here too, and the failed open then ends the run
        // with 1.
        if (paths.isEmpty())
            paths.append(arg);
        for (const QString &path : paths) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            const QByteArray bytes = file.readAll();
            // The result can be ignored: a property that fails aborts the process inside the call.
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                   size_t(bytes.size()));
            ++files;
        }
    }
    std::printf("replayed %d inputs\n", files);
    // Replaying nothing counts as failure, so a run without arguments cannot pass.
    return files > 0 ? 0 : 1;
}
