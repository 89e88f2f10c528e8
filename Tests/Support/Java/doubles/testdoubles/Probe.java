package testdoubles;

import com.gamecore.player.GamePlayer;
import java.util.ArrayList;
import java.util.List;

/** Java code that the bridge tests call into. */
public final class Probe {
    public static String label = "probe";
    public static int counter = 7;

    private final String name;

    public Probe(String name) { this.name = name; }

    public String name() { return name; }

    public int add(int a, int b) { return a + b; }

    public static String echo(String s) { return s; }

    public static String concat(String a, Object b) { return a + "+" + b; }

    public static int size(List<?> list) { return list.size(); }

    public static long twice(long v) { return 2 * v; }

    /** The UTF-16 code units of {@code s}, as hex, comma separated. */
    public static String units(String s) {
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < s.length(); ++i) {
            if (i > 0) b.append(',');
            b.append(Integer.toHexString(s.charAt(i)));
        }
        return b.toString();
    }

    /** A string from code units. */
    public static String fromUnits(int[] units) {
        StringBuilder b = new StringBuilder();
        for (int u : units) b.append((char) u);
        return b.toString();
    }

    public static String pairedAndLone() { return "a\uD83D\uDE00b\uD800c\u0000d"; }

    public static void fail(String message) {
        throw new IllegalArgumentException(message, new IllegalStateException("the cause"));
    }

    /** Calls {@code greet} on the proxy. */
    public static String callGreet(Greeter g, String who) { return g.greet(who); }

    /** Calls the proxy from threads; returns how many calls answered as expected. */
    public static int callFromThreads(Greeter g, int threads, int each) throws InterruptedException {
        int[] ok = new int[threads];
        Thread[] ts = new Thread[threads];
        for (int t = 0; t < threads; ++t) {
            final int slot = t;
            ts[t] = new Thread(() -> {
                for (int i = 0; i < each; ++i) {
                    if (g.greet("t" + slot).equals("hello t" + slot)) ++ok[slot];
                }
            });
            ts[t].start();
        }
        for (Thread t : ts) t.join();
        int sum = 0;
        for (int v : ok) sum += v;
        return sum;
    }

    /** Sends {@code count} messages with the texts "0".."count-1" from a thread of its own and waits for it. */
    public static void sendFromThread(String objectName, String method, int count) throws InterruptedException {
        Thread t = new Thread(() -> {
            for (int i = 0; i < count; ++i) GamePlayer.SendMessage(objectName, method, Integer.toString(i));
        });
        t.start();
        t.join();
    }

    /** Drops strong references and asks for a collection. */
    public static void collect() {
        for (int i = 0; i < 3; ++i) {
            System.gc();
            try { Thread.sleep(20); } catch (InterruptedException e) { return; }
        }
    }

    public static List<String> list() { return new ArrayList<>(); }
}
