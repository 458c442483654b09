/*
 * Starts a program as a child process whose output lands in files of one folder, and reads those
 * files back into the result. Blocking runs and bare starts both go through startArgv, which
 * settles the argv and the child's options; the blocking ones then wait on the Subprocess and hand
 * its end to finish. The file names are fixed, so the children of one folder share them: read a
 * child's output before the next one starts. Two free helpers split text into lines and draw test
 * PDFs.
 */
#include "ProgramRunner.h"

#include <sstream>

#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace tt::test {

ProgramRunner::ProgramRunner(fs::path folder) : m_folder(std::move(folder)) {}

std::string ProgramRunner::executable() {
    return TT_EXE;
}

std::string ProgramRunner::quoted(const std::string &text) {
    std::string word = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'. Empty text still gives a word, ''.
    for (const char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

Subprocess ProgramRunner::start(const std::vector<std::string> &arguments,
                                const Options &options) const {
    std::vector<std::string> argv{executable()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return startArgv(std::move(argv), options);
}

ProgramRun ProgramRunner::run(const std::vector<std::string> &arguments, const Options &options,
                              std::chrono::milliseconds ceiling) const {
    return finish(start(arguments, options).wait(ceiling));
}

ProgramRun ProgramRunner::shell(const std::string &commandLine, const Options &options,
                                std::chrono::milliseconds ceiling) const {
    // The exec on its own line redirects the shell itself, so every command of the line inherits
    // /dev/null; it also replaces an input given in options.
    return runCommand({"/bin/sh", "-c", "exec </dev/null\n" + commandLine}, options, ceiling);
}

ProgramRun ProgramRunner::extractTo(const std::filesystem::path &pdf, const std::string &options,
                                    const std::filesystem::path &out) const {
    // options stays unquoted for the shell to split, while the paths are quoted to stay whole.
    return shell(quoted(executable()) + " extract " + options + " " + quoted(pdf.string()) +
                 " -o " + quoted(out.string()));
}

ProgramRun ProgramRunner::runCommand(std::vector<std::string> argv, const Options &options,
                                     std::chrono::milliseconds ceiling) const {
    return finish(startArgv(std::move(argv), options).wait(ceiling));
}

Subprocess ProgramRunner::startArgv(std::vector<std::string> argv, const Options &options) const {
    // A folder to start in and an input are set by a shell that then becomes the program, so
    // that the child's process is the program's own, to signal and to measure.
    if (!options.cwd.empty() || options.input) {
        std::string script;
        if (!options.cwd.empty())
            script += "cd " + quoted(options.cwd.string()) + " && ";
        // sh -c takes the word after the script as $0 and the rest as $@, so the arguments pass
        // through without being split again.
        script += "exec \"$0\" \"$@\"";
        if (options.input && options.input->empty()) {
            script += " </dev/null";
        } else if (options.input) {
            // The shell opens this file after its cd, so with a cwd set m_folder has to be an
            // absolute path.
            const fs::path input = m_folder / "stdin.txt";
            writeFile(input, *options.input);
            script += " <" + quoted(input.string());
        }
        argv.insert(argv.begin(), {"/bin/sh", "-c", script});
    }
    Subprocess::Options child;
    child.out = m_folder / "stdout.txt";
    child.err = m_folder / "stderr.txt";
    child.environment = options.environment;
    child.outFd = options.outFd;
    child.uid = options.uid;
    return Subprocess(argv, child);
}

ProgramRun ProgramRunner::finish(const ProcessEnd &end) const {
    ProgramRun run;
    // Assigns just the ProcessEnd part; the two texts are filled in after it.
    static_cast<ProcessEnd &>(run) = end;
    run.out = out();
    run.err = err();
    return run;
}

std::string ProgramRunner::out() const {
    return readFile(m_folder / "stdout.txt");
}

std::string ProgramRunner::err() const {
    return readFile(m_folder / "stderr.txt");
}

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line end adds no empty line: "a\n\nb\n" gives "a", "" and "b".
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

fs::path writeDrawnPdf(const fs::path &path, int pages, int shade, int side) {
    PdfBuilder pdf;
    const int im = pdf.addRgbImage(5, 4, PdfBuilder::gradient(5, 4, 3));
    // Red steps by 0.1 and starts again at page 10; with side 100 the square is 80 points wide, 10
    // from the edges.
    for (int p = 0; p < pages; ++p)
        pdf.addPage(
            PdfBuilder::fillRect(0.1 * (p % 10), 0.5, shade / 255.0, 10, 10, side - 20, side - 20) +
                PdfBuilder::drawImage("Im", 20, 20, 50, 40),
            {.width = double(side), .height = double(side), .xobjects = {{"Im", im}}});
    fs::create_directories(path.parent_path());
    pdf.write(path);
    return path;
}

} // namespace tt::test
