#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tt::test::hostile {

// A PDF written object by object, with a cross-reference that says what the case wants it to
// say. Offsets are always true: only the counts, sizes and indexes lie.
class RawPdf {
public:
    void set(int num, std::string body) {
        if (static_cast<std::size_t>(num) >= m_bodies.size())
            m_bodies.resize(static_cast<std::size_t>(num) + 1);
        m_bodies[static_cast<std::size_t>(num)] = std::move(body);
    }
    int size() const { return static_cast<int>(m_bodies.size()); }

    // A cross-reference table whose subsection count and /Size say count and size (empty:
    // the true ones), with further trailer entries.
    struct Table {
        std::string count;
        std::string size;
        std::string trailer;
    };
    std::string withTable(const Table &table) const {
        std::vector<std::size_t> offsets;
        std::string out = objects(offsets);
        const std::size_t xref = out.size();
        const std::string n = std::to_string(m_bodies.size());
        out += "xref\n0 " + (table.count.empty() ? n : table.count) + "\n";
        out += "0000000000 65535 f \n";
        for (std::size_t num = 1; num < m_bodies.size(); ++num) {
            char line[32];
            if (m_bodies[num].empty())
                std::snprintf(line, sizeof line, "0000000000 65535 f \n");
            else
                std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[num]);
            out += line;
        }
        out += "trailer\n<< /Size " + (table.size.empty() ? n : table.size) + " /Root 1 0 R " +
               table.trailer + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

    // A cross-reference stream (object number size()) with entries of /W [1 4 2] for every
    // object, written whole; its dictionary says w, index and size (empty: the true ones).
    // compressed: objects held in an object stream, as (stream, index in it).
    struct Stream {
        std::string w;
        std::string index;
        std::string size;
        std::map<int, std::pair<int, int>> compressed;
    };
    std::string withXrefStream(const Stream &stream) const {
        std::vector<std::size_t> offsets;
        std::string out = objects(offsets);
        const int self = size();
        const std::size_t xref = out.size();
        std::string entries;
        const auto entry = [&](int type, std::uint64_t field2, int field3) {
            entries += static_cast<char>(type);
            for (int shift = 24; shift >= 0; shift -= 8)
                entries += static_cast<char>((field2 >> shift) & 0xff);
            entries += static_cast<char>((field3 >> 8) & 0xff);
            entries += static_cast<char>(field3 & 0xff);
        };
        entry(0, 0, 65535);
        for (int num = 1; num < self; ++num) {
            if (const auto held = stream.compressed.find(num); held != stream.compressed.end())
                entry(2, static_cast<std::uint64_t>(held->second.first), held->second.second);
            else if (m_bodies[static_cast<std::size_t>(num)].empty())
                entry(0, 0, 0);
            else
                entry(1, offsets[static_cast<std::size_t>(num)], 0);
        }
        entry(1, xref, 0);
        const std::string n = std::to_string(self + 1);
        std::string dictionary = "/Type /XRef /Root 1 0 R /W " +
                                 (stream.w.empty() ? "[1 4 2]" : stream.w) + " /Size " +
                                 (stream.size.empty() ? n : stream.size);
        if (!stream.index.empty())
            dictionary += " /Index " + stream.index;
        out += std::to_string(self) + " 0 obj\n" + streamBody(dictionary, entries) + "\nendobj\n";
        out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

    static std::string streamBody(const std::string &entries, const std::string &data) {
        return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
               data + "\nendstream";
    }

private:
    std::string objects(std::vector<std::size_t> &offsets) const {
        std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        offsets.assign(m_bodies.size(), 0);
        for (std::size_t num = 1; num < m_bodies.size(); ++num) {
            if (m_bodies[num].empty())
                continue;
            offsets[num] = out.size();
            out += std::to_string(num) + " 0 obj\n" + m_bodies[num] + "\nendobj\n";
        }
        return out;
    }

    std::vector<std::string> m_bodies{1};
};

} // namespace tt::test::hostile
