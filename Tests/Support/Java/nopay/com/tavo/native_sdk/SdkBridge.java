package com.tavo.native_sdk;

/** A bridge class that lacks the static method Pay (and everything but init). */
public final class SdkBridge {
    private SdkBridge() {}

    public static void RecieveActivity(Object activity) {}

    public static void InitSdk(String objectName, String args) {}

    public static String takeCalls() { return ""; }
}
