// The batch's plan, called as the batch calls it, with no process started:
// each input's output name, the conflicts that refuse a batch, and how many
// workers it starts.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "batch.h"
#include "test_folder.h"
#include "tool_platform.h"

// The separator of the paths zevconv composes.
#ifdef _WIN32
#define SEP "\\"
#else
#define SEP "/"
#endif

namespace {

// Holds what PlanOutputs left behind in forms that outlive its buffers: the names are copied into
// strings, so a case can compare them after the originals are freed.
struct PlanResult {
    int ok;
    std::string problem;
    std::vector<std::string> outputs;
};

// Turns a list of names into the BatchFile array PlanOutputs works on, then collects its verdict,
// message and names. The records borrow the text of the inputs, so that list has to live,
// unchanged, until the call returns.
PlanResult Plan(const std::vector<std::string> &inputs, const char *outDir, const ImageFormat *to,
                const ImageFormat *from = nullptr)
{
    std::vector<BatchFile> files(inputs.size());
    for (size_t i = 0; i < inputs.size(); i++)
        files[i].input = inputs[i].c_str();
    // Read after the call whether or not the plan holds, so PlanOutputs has to leave a terminated
    // string on success too; the conflict table expects an empty one there.
    char problem[1024];
    PlanResult result;
    result.ok = PlanOutputs(files.data(), (int)files.size(), outDir, to, from, problem, sizeof problem);
    result.problem = problem;
    for (BatchFile &file : files) {
        // A record may have no name when the plan is refused. It is left out of the list, and
        // passing its null pointer to free does nothing.
        if (file.output)
            result.outputs.push_back(file.output);
        free(file.output);
    }
    return result;
}

// One row of the naming table; outputs stands in the order of inputs, since the two lists are
// compared by position.
struct NamingCase {
    const char *name;
    std::vector<std::string> inputs;
    const char *outDir;
    const ImageFormat *to;
    std::vector<std::string> outputs;
};

// The last part of the input path loses a known extension, then gets the folder in front and the
// target's extension behind: "t.tga.bak" ends in no known extension, so it becomes
// "t.tga.bak.zev", while "a.zev.tga" loses ".tga" and becomes "a.zev.zev".
TEST(BatchPlan, NamesEachOutputInTheFolderWithTheNewExtension)
{
    const NamingCase cases[] = {
        {"extension replaced in any case", {"a.tga", "B.TGA", "c.Zev"}, "out", &ZEV_FORMAT,
         {"out" SEP "a.zev", "out" SEP "B.zev", "out" SEP "c.zev"}},
        {"the input's folders dropped", {"sub/deep/x.zev", "/abs/y.tga"}, "o", &TGA_FORMAT, {"o" SEP "x.tga", "o" SEP "y.tga"}},
        {"a closing separator not doubled", {"a.tga"}, "out/", &ZEV_FORMAT, {"out/a.zev"}},
        {"a name without a known extension keeps it", {"noext", "pic.bmp", "t.tga.bak"}, "d", &ZEV_FORMAT,
         {"d" SEP "noext.zev", "d" SEP "pic.bmp.zev", "d" SEP "t.tga.bak.zev"}},
        {"only the last extension goes", {"a.zev.tga"}, "d", &ZEV_FORMAT, {"d" SEP "a.zev.zev"}},
        {"a name that is only an extension", {"sub/.tga"}, "d", &ZEV_FORMAT, {"d" SEP ".zev"}},
#ifdef _WIN32
        {"backslashes and a drive", {"C:pic.tga", "sub\\deep\\x.tga"}, "out\\", &ZEV_FORMAT,
         {"out\\pic.zev", "out\\x.zev"}},
#endif
    };
    for (const NamingCase &c : cases) {
        SCOPED_TRACE(c.name);
        PlanResult result = Plan(c.inputs, c.outDir, c.to);
        EXPECT_TRUE(result.ok) << result.problem;
        // The vectors are compared by length as well as by content, so an input that got no name
        // fails here instead of passing unseen.
        EXPECT_EQ(c.outputs, result.outputs);
    }
}

// Calls PlanOutputs directly, because Plan frees its records and does not hand back inputFormat.
// An unknown extension such as ".bmp" leaves the format null and still lets the plan hold.
TEST(BatchPlan, SettlesEachInputsFormat)
{
    BatchFile files[4] = {};
    files[0].input = "a.tga";
    files[1].input = "b.ZEV";
    files[2].input = "c.bmp";
    files[3].input = "d.Png";
    char problem[256];
    ASSERT_TRUE(PlanOutputs(files, 4, "o", &ZEV_FORMAT, nullptr, problem, sizeof problem));
    EXPECT_EQ(&TGA_FORMAT, files[0].inputFormat);
    EXPECT_EQ(&ZEV_FORMAT, files[1].inputFormat);
    EXPECT_EQ(nullptr, files[2].inputFormat);
    EXPECT_EQ(&PNG_FORMAT, files[3].inputFormat);
    for (BatchFile &file : files)
        free(file.output);
    // --from names the format of every input, whatever its name.
    files[0].input = "x.bmp";
    // The first record is used again with a count of 1. Its earlier name was freed just above, so
    // the plan has to set output afresh without reading or freeing the old pointer.
    ASSERT_TRUE(PlanOutputs(files, 1, "o", &ZEV_FORMAT, &TGA_FORMAT, problem, sizeof problem));
    EXPECT_EQ(&TGA_FORMAT, files[0].inputFormat);
    free(files[0].output);
}

// One row of the conflict table; the expected message also gives the verdict, so the two cannot
// disagree.
struct ConflictCase {
    const char *name;
    std::vector<std::string> inputs;
    const char *problem;  // "" when the plan holds
};

// Inputs clash by the output they lead to, not by their own names: "z/b.tga", "q.tga" and "b.zev"
// give b.zev, q.zev and b.zev, so the first and third are reported, the earlier one first.
TEST(BatchPlan, RefusesTwoInputsWritingOneOutput)
{
    const ConflictCase cases[] = {
        {"one name in two folders", {"a.tga", "x.zev", "sub/a.tga"}, "a.tga and sub/a.tga would both write o" SEP "a.zev"},
        {"the later pair named in input order", {"z/b.tga", "q.tga", "b.zev"}, "z/b.tga and b.zev would both write o" SEP "b.zev"},
        {"one input twice", {"a.tga", "a.tga"}, "a.tga and a.tga would both write o" SEP "a.zev"},
        {"an extension's case", {"a.tga", "a.TGA"}, "a.tga and a.TGA would both write o" SEP "a.zev"},
#ifdef _WIN32
        // One file to the system: the names differ only in case.
        {"names that differ in case", {"Pic.tga", "sub/pic.tga"}, "Pic.tga and sub/pic.tga would both write o" SEP "pic.zev"},
        {"non-ASCII letters that differ in case", {"\xc3\x84.tga", "s/\xc3\xa4.tga"},
         "\xc3\x84.tga and s/\xc3\xa4.tga would both write o" SEP "\xc3\xa4.zev"},
#else
        {"names that differ in case", {"Pic.tga", "sub/pic.tga"}, ""},
#endif
        {"different names", {"a.tga", "b.tga", "c.zev"}, ""},
    };
    for (const ConflictCase &c : cases) {
        SCOPED_TRACE(c.name);
        PlanResult result = Plan(c.inputs, "o", &ZEV_FORMAT);
        // Both sides become plain truth values, so a nonzero result other than 1 still counts as
        // success.
        EXPECT_EQ(c.problem[0] == 0, result.ok != 0);
        EXPECT_EQ(c.problem, result.problem);
    }
}

// Works on real files, because one file can be reached by paths whose text differs, and comparing
// the strings would miss that.
TEST(BatchPlan, RefusesAnOutputThatIsItsInput)
{
    std::string folder = MakeTestFolder("batch-plan-");
    ASSERT_FALSE(folder.empty());
    std::string input = folder + "/pic.tga";
    ASSERT_TRUE(WriteFileBytes(input, Bytes(18, 0)));
    ASSERT_TRUE(WriteFileBytes(folder + "/other.zev", Bytes(5, 0)));
    // The same folder, by its name and by another way there.
    PlanResult same = Plan({input}, folder.c_str(), &TGA_FORMAT);
    EXPECT_FALSE(same.ok);
    EXPECT_EQ(folder + SEP "pic.tga would replace its input " + input, same.problem);
    // Leads back to the same folder through sub, which has to exist before the plan is made for
    // the path to resolve on systems that walk each part.
    std::string around = folder + "/sub/..";
    ASSERT_TRUE(MakeFolder((folder + "/sub").c_str()));
    PlanResult through = Plan({input}, around.c_str(), &TGA_FORMAT);
    EXPECT_FALSE(through.ok);
    EXPECT_EQ(around + SEP "pic.tga would replace its input " + input, through.problem);
    // An output that exists but is another file is no conflict: it is replaced.
    PlanResult other = Plan({folder + "/other.tga"}, folder.c_str(), &ZEV_FORMAT);
    // other.zev was written above but other.tga was not, so this also shows that a plan holds for
    // an input that is missing.
    EXPECT_TRUE(other.ok) << other.problem;
    RemoveTestFolder(folder);
}

// A jobs value of 0 leaves the choice to the function, and an available value of 0 puts no memory
// limit on it. Both memory figures are in bytes.
struct WorkerCountCase {
    const char *name;
    int jobs, processors;
    unsigned long long available, largestBlock;
    int pending, workers;
};

// Without -j the count is the least of processors, files and what memory holds, but at least 1. At
// 100 + 8 MiB a worker, 324 MiB holds 3, and 50 MiB holds none, which becomes 1. With -j,
// processors and memory are passed over and the number of files still limits it.
TEST(BatchPlan, ChoosesTheWorkerCount)
{
    const unsigned long long MiB = 1 << 20;
    const WorkerCountCase cases[] = {
        {"one per processor", 0, 8, 0, 4 * MiB, 100, 8},
        {"no more than the files", 0, 8, 0, 4 * MiB, 3, 3},
        {"-j as given", 5, 8, 0, 0, 100, 5},
        {"-j over the memory's limit", 5, 8, 10 * MiB, 100 * MiB, 100, 5},
        {"-j 256", 256, 8, 0, 0, 1000, 256},
        {"-j no more than the files", 256, 8, 0, 0, 2, 2},
        {"as many as the memory holds", 0, 8, 3 * (100 + 8) * MiB, 100 * MiB, 100, 3},
        {"at least one when none fits", 0, 8, 50 * MiB, 100 * MiB, 100, 1},
        // Every input missing or unreadable: no block known.
        {"no input has a block", 0, 8, 64 * MiB, 0, 4, 4},
        {"no block and little memory", 0, 8, 1, 0, 4, 1},
        {"no files", 0, 8, 0, 0, 0, 1},
    };
    for (const WorkerCountCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.workers, ChooseWorkerCount(c.jobs, c.processors, c.available, c.largestBlock, c.pending));
    }
}

}  // namespace
