package com.tavo.native_sdk;

import com.gamecore.player.GamePlayer;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import sorvan.vq.channel.util.IHandler;

/**
 * Test double of the app's bridge class: records every static call with its
 * arguments and answers through the engine's message delivery, during the
 * call or later from a thread of its own, as the tests configure.
 */
public final class SdkBridge {
    private static final List<String> calls = new ArrayList<>();
    private static final Map<String, List<String[]>> answers = new HashMap<>();
    private static final List<Thread> answerThreads = new ArrayList<>();
    private static final List<IHandler> handlers = new ArrayList<>();
    private static String failOn = "";
    private static boolean recording = true;

    private SdkBridge() {}

    // ---- configuration (called by the tests) ----

    /** When {@code method} is called: send {@code answerMethod} with {@code text}; {@code later} from a new thread. */
    public static synchronized void answer(String method, String answerMethod, String text, boolean later) {
        answers.computeIfAbsent(method, k -> new ArrayList<>()).add(new String[] {answerMethod, text, later ? "later" : "now"});
    }

    /** Stops or resumes recording calls (benchmarks make millions). */
    public static synchronized void setRecording(boolean on) { recording = on; }

    /** Calls getValue of a Java proxy whose Java handler answers a constant {@code n} times. */
    public static long readJavaProxy(int n) {
        IHandler h = (IHandler) java.lang.reflect.Proxy.newProxyInstance(
            IHandler.class.getClassLoader(), new Class<?>[] {IHandler.class},
            (proxy, method, args) -> method.getName().equals("getKey") ? "constant" : "value");
        long total = 0;
        for (int i = 0; i < n; ++i) total += h.getValue().length();
        return total;
    }

    /** The next calls of {@code method} throw. */
    public static synchronized void failOn(String method) { failOn = method; }

    /** Every call so far, one per line, and forgets them. */
    public static synchronized String takeCalls() {
        String out = String.join("\n", calls);
        calls.clear();
        return out;
    }

    /** Waits for the answers sent from threads of their own. */
    public static void joinAnswers() throws InterruptedException {
        List<Thread> copy;
        synchronized (SdkBridge.class) { copy = new ArrayList<>(answerThreads); answerThreads.clear(); }
        for (Thread t : copy) t.join();
    }

    /** Reads every registered property {@code each} times from each of {@code threads} threads; returns the values read, sorted. */
    public static String readFromThreads(int threads, int each) throws InterruptedException {
        List<IHandler> copy;
        synchronized (SdkBridge.class) { copy = new ArrayList<>(handlers); }
        List<String> values = java.util.Collections.synchronizedList(new ArrayList<>());
        Thread[] workers = new Thread[threads];
        for (int t = 0; t < threads; ++t) {
            workers[t] = new Thread(() -> {
                for (int i = 0; i < each; ++i) {
                    for (IHandler h : copy) values.add(h.getKey() + "=" + h.getValue());
                }
            });
            workers[t].start();
        }
        for (Thread w : workers) w.join();
        List<String> sorted = new ArrayList<>(values);
        java.util.Collections.sort(sorted);
        return String.join("\n", sorted);
    }

    /** Calls getValue of the first registered property {@code n} times; returns the total length read. */
    public static long readValues(int n) {
        IHandler h;
        synchronized (SdkBridge.class) { h = handlers.get(0); }
        long total = 0;
        for (int i = 0; i < n; ++i) total += h.getValue().length();
        return total;
    }

    /**
     * The same loop over an empty native method, bound by the benchmark (it
     * answers 5, the length of a property's value): what {@link #readValues}
     * pays for each read's step into native code, which the JIT cannot fold.
     */
    public static long readEmptyNative(int n) {
        long total = 0;
        for (int i = 0; i < n; ++i) total += emptyNative();
        return total;
    }

    private static native int emptyNative();

    /** Forgets everything (configuration, calls, properties). */
    public static synchronized void reset() {
        calls.clear();
        answers.clear();
        handlers.clear();
        failOn = "";
    }

    // ---- the bridge contract ----

    public static void RecieveActivity(Object activity) {
        record("RecieveActivity", activity == null ? "null" : activity.toString());
    }

    public static void InitSdk(String objectName, String args) { request("InitSdk", objectName, args); }

    public static void Login(String objectName, String args) { request("Login", objectName, args); }

    public static void Logout(String objectName, String args) { request("Logout", objectName, args); }

    public static void Pay(String objectName, String args) { request("Pay", objectName, args); }

    public static void ReportRoleEvent(String objectName, String args) { request("ReportRoleEvent", objectName, args); }

    public static void GetDistinctId(String objectName, String args) { request("GetDistinctId", objectName, args); }

    public static void ExitGame(String objectName, String args) { request("ExitGame", objectName, args); }

    public static void RegisterDynamicSuperProperties(ArrayList<IHandler> list) {
        StringBuilder keys = new StringBuilder();
        synchronized (SdkBridge.class) {
            for (Object o : list) {
                IHandler h = (IHandler) o;
                handlers.add(h);
                if (keys.length() > 0) keys.append(',');
                keys.append(h.getKey());
            }
        }
        record("RegisterDynamicSuperProperties", list.size() + ":" + keys);
    }

    public static void ReportData(String eventName, String json) { record("ReportData", eventName, json); }

    // ---- inner working ----

    private static synchronized void record(String method, String... args) {
        if (!recording) return;
        calls.add(method + "(" + String.join("|", args) + ")");
    }

    private static void request(String method, String objectName, String args) {
        record(method, objectName, args);
        List<String[]> todo;
        synchronized (SdkBridge.class) {
            if (method.equals(failOn)) throw new IllegalStateException("bridge refused " + method);
            todo = answers.getOrDefault(method, new ArrayList<>());
        }
        for (String[] a : todo) {
            if (a[2].equals("now")) {
                GamePlayer.SendMessage(objectName, a[0], a[1]);
            } else {
                Thread t = new Thread(() -> GamePlayer.SendMessage(objectName, a[0], a[1]));
                synchronized (SdkBridge.class) { answerThreads.add(t); }
                t.start();
            }
        }
    }
}
