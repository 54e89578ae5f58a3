// Validates every EPUB named on the command line in one JVM (starting one per file is slow).
// After each file's messages it prints "QBCHECK <exit code> <path>"; warnings count as failures.
import com.adobe.epubcheck.tool.EpubChecker;

public class EpubBatchCheck {
    public static void main(String[] args) {
        for (String path : args) {
            int rc = new EpubChecker().run(new String[] {path, "--failonwarnings"});
            System.out.flush();
            System.err.flush();
            System.out.println("QBCHECK " + rc + " " + path);
            System.out.flush();
        }
    }
}
