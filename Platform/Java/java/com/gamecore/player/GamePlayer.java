package com.gamecore.player;

/**
 * The engine's player class on the Java side. The app's activity stores
 * itself in {@link #currentActivity}; Java code sends messages to named
 * scene objects through {@link #SendMessage}, from any thread. Messages are
 * queued and delivered on the engine's main thread in the order they were
 * sent.
 */
public final class GamePlayer {
    /** The activity the game runs in; set by the app, read by native code. */
    public static volatile Object currentActivity;

    private GamePlayer() {}

    /**
     * Queues a call of the public method {@code methodName} on the scene
     * object named {@code objectName}, with {@code text} as its argument
     * (a null text arrives as an empty one).
     */
    public static native void SendMessage(String objectName, String methodName, String text);
}
